// zoClientLog.cpp: client values cut for the log, refusals summed per address and minute (daemon).
#include "daemon/zoClientLog.h"

#include <algorithm>
#include <utility>

#include "host/zoConsoleTools.h"

namespace zo::daemon {
namespace {

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

}  // namespace

String ClientTextForLog(StringView Text) {
  if (Text.size() <= kLoggedClientChars) return String(Text);
  size_t keep = kLoggedClientChars;
  if (IsHighSurrogate(Text[keep - 1])) --keep;
  return String(Text.substr(0, keep)) + u"... (" + DecimalText(static_cast<int64_t>(Text.size())) +
         u" characters)";
}

RefusalLog::RefusalLog(Clock::duration Window, size_t MaxAddresses)
    : window_(Window), maxAddresses_(MaxAddresses) {}

bool RefusalLog::Note(StringView Address, TzoLogInfoType Kind, Clock::time_point Now) {
  const std::scoped_lock lock(mutex_);
  String address(Address);
  if (const auto found = windows_.find(address); found != windows_.end()) {
    if (Now - found->second.Start < window_) {
      ++found->second.Count;
      return false;
    }
    End(address, found->second);
    windows_.erase(found);
  }
  if (windows_.size() >= maxAddresses_) {
    // Too many addresses to tell apart: count them together, none in full.
    if (overflow_ && Now - overflow_->Start >= window_) {
      End(String(), *overflow_);
      overflow_.reset();
    }
    if (!overflow_) overflow_ = Window{Now, 0, Kind};
    ++overflow_->Count;
    nextDue_ = std::min(nextDue_, overflow_->Start + window_);
    return false;
  }
  windows_.emplace(std::move(address), Window{Now, 0, Kind});
  nextDue_ = std::min(nextDue_, Now + window_);
  return true;
}

void RefusalLog::End(const String& Address, const Window& Ended) {
  if (Ended.Count > 0) ended_.push_back({Address, Ended.Count, Ended.Kind});
}

void RefusalLog::PlanNextDue() {
  nextDue_ = Clock::time_point::max();
  for (const auto& [address, open] : windows_) nextDue_ = std::min(nextDue_, open.Start + window_);
  if (overflow_) nextDue_ = std::min(nextDue_, overflow_->Start + window_);
}

std::vector<RefusalLog::Summary> RefusalLog::TakeDue(Clock::time_point Now) {
  const std::scoped_lock lock(mutex_);
  // A window ends when it has lasted its length; ended_ alone cannot make the sweep due.
  if (Now >= nextDue_) {
    const auto over = [&](const Window& open) {
      return Now == Clock::time_point::max() || Now - open.Start >= window_;
    };
    for (auto it = windows_.begin(); it != windows_.end();) {
      if (over(it->second)) {
        End(it->first, it->second);
        it = windows_.erase(it);
      } else {
        ++it;
      }
    }
    if (overflow_ && over(*overflow_)) {
      End(String(), *overflow_);
      overflow_.reset();
    }
    PlanNextDue();
  }
  return std::exchange(ended_, {});
}

void LogRefusalSummaries(TzoConsoleTools& Tools, RefusalLog& Refusals, RefusalLog::Clock::time_point Now) {
  for (const RefusalLog::Summary& summary : Refusals.TakeDue(Now)) {
    const String count = DecimalText(static_cast<int64_t>(summary.Count));
    if (summary.Address.empty()) {
      Tools.Log(summary.Kind, count + u" more request(s) from further addresses refused within a minute");
    } else {
      Tools.Log(summary.Kind,
                count + u" more request(s) from " + summary.Address + u" refused within a minute",
                summary.Address);
    }
  }
}

}  // namespace zo::daemon
