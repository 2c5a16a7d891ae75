// Tests of TzoEngineManager's field mapping schemes on a real SQLite configuration tree.
#include <string>
#include <vector>

#include "engines/zoEngineManagerEvo2.h"
#include "foundation/text/zoException.h"
#include "tests/engines/zoEngineManagerFixture.h"

namespace zo {
namespace {

// Root of the mapping scheme nodes; the fixture's Set prepends it to every key.
constexpr char16_t kRoot[] = u"/norvo/Schemes/Mappings/";

// Writes mapping nodes into the configuration, or places ready-made schemes directly in the
// manager, for tests that only exercise mapping.
class MappingSchemeTest : public test::EngineManagerFixture {
 protected:
  // relKey is taken relative to kRoot, so Set(u"Erp", ...) writes to
  // "/norvo/Schemes/Mappings/Erp".
  void Set(const String& relKey, const String& name, const String& value) {
    ASSERT_TRUE(Config().SetConfigValue(String(kRoot) + relKey, name, Variant::Text(value)))
        << StringToUtf8(relKey);
  }
  // Writes the Source and Target values of one pair node under the scheme.
  void Pair(const String& scheme, const String& node, const String& source, const String& target) {
    Set(scheme + u"/" + node, u"Source", source);
    Set(scheme + u"/" + node, u"Target", target);
  }
  // A loaded scheme with these pairs; its id.
  int32_t Scheme(TFieldMappings pairs) {
    // The scheme is built already Initialized and skips the configuration entirely; its name is
    // "S" plus the current count, so the first one is "S0" with SORTL "S0".
    TMappingScheme s;
    s.Initialized = true;
    s.Name = u"S" + Utf8ToString(std::to_string(M().MappingSchemes.size()));
    s.SORTL = UpperCaseText(s.Name);
    s.Mappings = std::move(pairs);
    M().MappingSchemes.push_back(std::move(s));
    // The returned id is the scheme's index in MappingSchemes.
    return static_cast<int32_t>(M().MappingSchemes.size() - 1);
  }
  static std::vector<String> Names(const TzoDocumentFields& fields) {
    std::vector<String> names;
    for (const TzoDocumentField& f : fields) names.push_back(f.Name);
    return names;
  }
};

TEST_F(MappingSchemeTest, LoadsThePairsOnce) {
  // The third item, " missing", keeps its leading blank and names a node that does not exist.
  Set(u"Erp", u"Fields", u"amount,date, missing");
  Pair(u"Erp", u"amount", u"Amount", u"Total");
  // An empty Target drops the field when the scheme is applied (see RenamesAndDropsFields).
  Pair(u"Erp", u"date", u"Date", u"");

  ASSERT_TRUE(M().LoadMappingScheme(u"Erp")) << StringToUtf8(M().Message);
  EXPECT_EQ(M().Message, u"mapping scheme Erp successfully loaded");
  // The lookup in lower case finds the scheme, because SORTL holds "ERP".
  const int32_t id = M().GetMappingSchemeIntId(u"erp");
  ASSERT_EQ(id, 0);
  const TMappingScheme& s = M().MappingSchemes[0];
  EXPECT_TRUE(s.Initialized);
  EXPECT_EQ(s.Name, u"Erp");
  EXPECT_EQ(s.SORTL, u"ERP");
  // There is one mapping for each item of Fields, in list order.
  ASSERT_EQ(s.Mappings.size(), 3u);
  EXPECT_EQ(s.Mappings[0].SourceField, u"Amount");
  EXPECT_EQ(s.Mappings[0].TargetField, u"Total");
  EXPECT_EQ(s.Mappings[1].SourceField, u"Date");
  EXPECT_EQ(s.Mappings[1].TargetField, u"");
  // The item with the blank names a node that did not exist: it is created empty.
  EXPECT_EQ(s.Mappings[2].SourceField, u"");
  EXPECT_TRUE(Config().NodeExists(String(kRoot) + u"Erp/ missing", false));

  // Loaded and current: nothing is read again.
  Set(u"Erp", u"Fields", u"amount");
  // The upper-case name finds the loaded entry, and nothing is read again, so Message stays empty.
  ASSERT_TRUE(M().LoadMappingScheme(u"ERP"));
  EXPECT_EQ(M().Message, u"");
  EXPECT_EQ(M().MappingSchemes[0].Mappings.size(), 3u);

  M().ForceUpdate();
  // After ForceUpdate the same entry is replaced by a reload that now finds one pair.
  ASSERT_TRUE(M().LoadMappingScheme(u"Erp")) << StringToUtf8(M().Message);
  EXPECT_EQ(M().MappingSchemes.size(), 1u);
  EXPECT_EQ(M().MappingSchemes[0].Mappings.size(), 1u);

  EXPECT_TRUE(M().ClearMappingSchemes());
  EXPECT_TRUE(M().MappingSchemes.empty());
}

TEST_F(MappingSchemeTest, LoadFailures) {
  EXPECT_FALSE(M().LoadMappingScheme(u"Nothing"));
  // Only the first 65 characters are compared exactly; the rest of the text varies.
  EXPECT_EQ(M().Message.substr(0, 65), u"error loading mapping scheme definition Nothing (mapping scheme s");
  EXPECT_NE(M().Message.find(u"(mapping scheme steps empty ("), String::npos) << StringToUtf8(M().Message);
  // The failed load still adds an entry, marked as not Initialized.
  ASSERT_EQ(M().MappingSchemes.size(), 1u);
  EXPECT_FALSE(M().MappingSchemes[0].Initialized);

  // The next load reads the configuration again, into the same entry.
  Set(u"Nothing", u"Fields", u"a");
  Pair(u"Nothing", u"a", u"A", u"B");
  ASSERT_TRUE(M().LoadMappingScheme(u"Nothing")) << StringToUtf8(M().Message);
  EXPECT_EQ(M().MappingSchemes.size(), 1u);

  // A name with outer blanks is loaded under its own name, and only once.
  Set(u"Blank", u"Fields", u"a");
  // Two loads add only one entry (the count goes from 1 to 2), yet a lookup with the same blanked
  // name returns -1.
  for (int run = 0; run < 2; ++run) ASSERT_TRUE(M().LoadMappingScheme(u" Blank "));
  EXPECT_EQ(M().MappingSchemes.size(), 2u);
  EXPECT_EQ(M().GetMappingSchemeIntId(u" Blank "), -1);
}

TEST_F(MappingSchemeTest, RenamesAndDropsFields) {
  // Date has no target, so it is dropped; "customer" differs in case from the field "Customer", so
  // it does not match; and the second Amount pair is never reached.
  const int32_t id =
      Scheme({{u"Amount", u"Total"}, {u"Date", u""}, {u"customer", u"Client"}, {u"Amount", u"Second"}});
  TzoDocumentFields fields;
  const TRelRect zone{1, 2, 3, 4, 5, 6};
  // The arguments after the type are confidence 90, page 2 and the zone; the renamed field must
  // keep all of these.
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields, u"Amount", Variant::Int32(7), kVarInt, 90, 2, zone));
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields, u"Date", Variant::Text(u"d"), kVarUCS4Str, 1));
  ASSERT_TRUE(TzoEngineManager::AddIndex(fields, u"Customer", Variant::Text(u"ACME"), kVarUCS4Str, 1));

  // A new list is returned, in the input order without the dropped field: Total, then Customer.
  const TzoDocumentFields mapped = M().ApplyMappingScheme(id, fields);
  // Only the first pair of a source applies; sources compare with case.
  EXPECT_EQ(Names(mapped), (std::vector<String>{u"Total", u"Customer"}));
  EXPECT_EQ(mapped[0].Value.AsInt64(), 7);
  EXPECT_EQ(mapped[0].VarType, kVarInt);
  EXPECT_EQ(mapped[0].Confidence, 90);
  EXPECT_EQ(mapped[0].Page, 2);
  EXPECT_EQ(mapped[0].Zone, zone);
  EXPECT_EQ(Names(fields), (std::vector<String>{u"Amount", u"Date", u"Customer"}));  // the input stays
}

TEST_F(MappingSchemeTest, NamesTableColumns) {
  // Name1 is renamed to Z, Name3 gets an empty name, and Name2 is not mapped.
  const int32_t id = Scheme({{u"Name1", u"Z"}, {u"Name3", u""}});
  TzoMetaTableData table;
  // Each header entry is {Name, ExtName, type}; mapping rewrites only ExtName.
  table.Header = {{u"Name1", u"X", kVarInt}, {u"Name2", u"Y", kVarInt}, {u"Name3", u"W", kVarInt}};
  TzoMetaTableDataRow row;
  row.Columns = {{Variant::Int32(1), 0, {}, 0}, {Variant::Int32(2), 0, {}, 0}, {Variant::Int32(3), 0, {}, 0}};
  table.Rows = {row};

  // An unmapped column keeps its ExtName, and no column or row cell is removed.
  const TzoMetaTableData mapped = M().ApplyMappingScheme(id, table);
  ASSERT_EQ(mapped.Header.size(), 3u);
  EXPECT_EQ(mapped.Header[0].ExtName, u"Z");
  EXPECT_EQ(mapped.Header[1].ExtName, u"Y");
  EXPECT_EQ(mapped.Header[2].ExtName, u"");  // hidden from export engines
  EXPECT_EQ(mapped.Header[0].Name, u"Name1");
  ASSERT_EQ(mapped.Rows.size(), 1u);
  EXPECT_EQ(mapped.Rows[0].Columns.size(), 3u);
  // The input table is left unchanged.
  EXPECT_EQ(table.Header[0].ExtName, u"X");
}

TEST_F(MappingSchemeTest, InvalidIdRaises) {
  // Only id 0 exists, so both -1 and 1 are out of range.
  Scheme({});
  for (const int32_t id : {-1, 1}) {
    SCOPED_TRACE(id);
    try {
      (void)M().ApplyMappingScheme(id, TzoDocumentFields{});
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), u"invalid mapping scheme id");
    }
    // The table overload raises for the same ids.
    EXPECT_THROW((void)M().ApplyMappingScheme(id, TzoMetaTableData{}), Exception);
  }
}

}  // namespace
}  // namespace zo
