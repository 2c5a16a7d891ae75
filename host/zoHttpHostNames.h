// zoHttpHostNames.h: the host names the daemon's HTTP interface answers for, replaceable while
// requests are served (host).
// HttpHostNameSet is safe on any thread: Names hands out the list as it stands, Assign replaces it.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/text/zoText.h"

namespace zo {

class HttpHostNameSet final {
 public:
  using List = std::vector<AnsiString>;

  // The names (TzoIndy::ServerHostNames's result); the list does not change while it is held.
  [[nodiscard]] std::shared_ptr<const List> Names() const {
    const std::scoped_lock lock(mutex_);
    return names_;
  }
  // Replaces the names; requests under way keep the list they took.
  void Assign(List Names) {
    auto fresh = std::make_shared<const List>(std::move(Names));
    const std::scoped_lock lock(mutex_);
    names_.swap(fresh);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<const List> names_ = std::make_shared<const List>();
};

}  // namespace zo
