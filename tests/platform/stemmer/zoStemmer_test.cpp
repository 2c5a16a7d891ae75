/*
 * Checks that the stemmer factory builds every named algorithm and returns null for an unknown
 * name. The English and Porter stemmers must reduce inflected words to a shared stem and leave an
 * empty word empty.
 */
#include "platform/stemmer/zoStemmer.h"

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

TEST(Stemmer, EveryLanguageOfTheTextOperationsExists) {
  for (const char* algorithm : {"english", "french", "spanish", "italian", "hungarian", "danish", "finnish",
                                "norwegian", "porter", "portuguese", "romanian", "russian", "swedish", "german"}) {
    EXPECT_NE(Stemmer::Create(algorithm), nullptr) << algorithm;
  }
  // An unknown algorithm is signalled by a null result, not by an exception.
  EXPECT_EQ(Stemmer::Create("klingon"), nullptr);
}

TEST(Stemmer, StemsWords) {
  const auto english = Stemmer::Create("english");
  ASSERT_NE(english, nullptr);
  EXPECT_EQ(english->Stem("consigned"), "consign");
  EXPECT_EQ(english->Stem("consigning"), "consign");
  EXPECT_EQ(english->Stem("running"), "run");
  EXPECT_EQ(english->Stem(""), "");
  const auto porter = Stemmer::Create("porter");
  ASSERT_NE(porter, nullptr);
  EXPECT_EQ(porter->Stem("connections"), "connect");
}

}  // namespace
}  // namespace zo::platform
