// zoStemmer.h: word stemmers of the Snowball family (platform/stemmer).
// A Stemmer keeps per-word scratch state: one object belongs to one thread at a time.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace zo::platform {

class Stemmer final {
 public:
  // The stemmer of an algorithm ("english", "german", "porter", ...); nullptr when the library
  // has none of that name or memory runs out.
  [[nodiscard]] static std::unique_ptr<Stemmer> Create(std::string_view algorithm);
  ~Stemmer();
  Stemmer(const Stemmer&) = delete;
  Stemmer& operator=(const Stemmer&) = delete;

  struct Impl;
  // Only Create builds a stemmer.
  class Key {
    friend class Stemmer;
    Key() = default;
  };
  Stemmer(Key, std::unique_ptr<Impl> impl);

  // The stem of one UTF-8 word (the algorithm expects lower-case text). Throws std::bad_alloc when
  // the library runs out of memory.
  [[nodiscard]] std::string Stem(std::string_view utf8Word);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zo::platform
