// zoStemmer.cpp: the stemmer stand-in over libstemmer.
#include "platform/stemmer/zoStemmer.h"

#include <libstemmer.h>

#include <climits>
#include <new>

namespace zo::platform {

// Owns the libstemmer handle; the deleter calls sb_stemmer_delete, so the handle is freed with the
// Stemmer, including when Create gives up.
struct Stemmer::Impl {
  std::unique_ptr<sb_stemmer, decltype([](sb_stemmer* p) { sb_stemmer_delete(p); })> handle;
};

Stemmer::Stemmer(Key, std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Stemmer::~Stemmer() = default;

std::unique_ptr<Stemmer> Stemmer::Create(std::string_view algorithm) {
  auto impl = std::make_unique<Impl>();
  // The library takes a terminated C string, so the view is copied into a std::string first; a
  // null handle (unknown algorithm or no memory) makes Create return nullptr.
  impl->handle.reset(sb_stemmer_new(std::string(algorithm).c_str(), "UTF_8"));
  if (!impl->handle) return nullptr;
  return std::make_unique<Stemmer>(Key(), std::move(impl));
}

std::string Stemmer::Stem(std::string_view utf8Word) {
  // The library takes the length as int, so longer input is reported as bad_alloc.
  if (utf8Word.size() > static_cast<size_t>(INT_MAX)) throw std::bad_alloc();
  const sb_symbol* stem = sb_stemmer_stem(impl_->handle.get(), reinterpret_cast<const sb_symbol*>(utf8Word.data()),
                                          static_cast<int>(utf8Word.size()));
  if (stem == nullptr) throw std::bad_alloc();
  // The stem is copied out with the length sb_stemmer_length reports, so the result stays valid
  // after later calls.
  return std::string(reinterpret_cast<const char*>(stem), static_cast<size_t>(sb_stemmer_length(impl_->handle.get())));
}

}  // namespace zo::platform
