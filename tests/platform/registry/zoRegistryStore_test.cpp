/*
 * Exercises RegistryStore against real files in a temporary directory, where each registry root is
 * kept as its own .reg text file under a machine or a user folder. The fixture builds a store over
 * its own folders, and several tests open a second RegistryStore on the same folders to show that
 * state lives in the files. Cases cover value types and their file syntax, names that ignore case
 * but keep their first spelling, access checks, deleting and moving whole subtrees, tolerance of
 * malformed files, permissions, error reporting, rereading after outside edits, and concurrent
 * writers across processes and threads.
 */
#include "platform/registry/zoRegistryStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/zoTestSupport.h"

namespace zo::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

constexpr RegistryRoot kLM = RegistryRoot::LocalMachine;

class RegistryStoreTest : public ::testing::Test {
 protected:
  // The store creates these folders itself on its first write; FilesAndFoldersArePrivate checks
  // their modes.
  RegistryFolders Folders() const { return {dir_.Path() / "machine" / "reg", dir_.Path() / "user"}; }
  fs::path MachineFile() const { return dir_.Path() / "machine" / "reg" / "HKEY_LOCAL_MACHINE.reg"; }

  test::TempDir dir_;
  // Declared after dir_ because members initialise in declaration order, so the temporary
  // directory exists before Folders() is used here.
  RegistryStore store_{Folders()};
};

// pythonText is a Python expression, so its escapes follow Python's rules, and the caller writes
// out the terminating NULs the store is expected to emit.
std::string HexLine(const std::string& name, const std::string& type, const std::string& pythonText) {
  // The UTF-16LE bytes as python encodes them: the oracle for hex(2) and hex(7) data.
  const std::string bytes =
      test::Python("import sys; sys.stdout.write(','.join('%02x' % b for b in (" + pythonText + ").encode('utf-16-le')))");
  // The expected shape is the quoted name, =, the type, a colon, the comma-joined bytes and a
  // newline.
  return "\"" + name + "\"=" + type + ":" + bytes + "\n";
}

TEST_F(RegistryStoreTest, RoundTripsEveryValueType) {
  // One value of each type, plus an untyped RegistryValue() and the default value under the empty
  // name; the array order is also the expected ValueNames order.
  const std::pair<String, RegistryValue> values[] = {
      {u"Text", RegistryValue::MakeString(u"a \"q\" b\\c \u00C4\u20AC")},
      {u"Expand", RegistryValue::MakeExpandString(u"%HOME%\\x")},
      {u"Multi", RegistryValue::MakeMultiString({u"a", u"\u00E9b"})},
      {u"Count", RegistryValue::MakeDword(42)},
      {u"Big", RegistryValue::MakeQword(0x0102030405060708ull)},
      {u"Blob", RegistryValue::MakeBinary("\0\x7F\x80\xFF"s)},
      {u"None", RegistryValue()},
      {u"", RegistryValue::MakeString(u"default")},
  };
  // The trailing separator is dropped from the stored path, and OpenKey below accepts a leading
  // one.
  const RegistryKey key = store_.CreateKey(kLM, u"Software\\Test\\");
  EXPECT_EQ(key.Path(), u"Software\\Test");
  for (const auto& [name, value] : values) key.WriteValue(name, value);

  // A fresh store on the same folders shares no memory with store_, so these reads must come from
  // the file.
  const RegistryStore other(Folders());
  const std::optional<RegistryKey> reread = other.OpenKey(kLM, u"\\Software\\Test", RegistryAccess::Read);
  ASSERT_TRUE(reread);
  for (const auto& [name, value] : values) {
    SCOPED_TRACE(StringToUtf8(name));
    EXPECT_TRUE(reread->ValueExists(name));
    EXPECT_EQ(reread->ReadValue(name), value);
  }
  std::vector<String> names;
  for (const auto& entry : values) names.push_back(entry.first);
  // Names come back in the order they were written, with the empty default name last.
  EXPECT_EQ(reread->ValueNames(), names);

  const std::string file = test::ReadFileBytes(MachineFile());
  // Each line is searched for anywhere in the file, so the syntax of every type is checked without
  // fixing the line order: quotes and backslashes are escaped, text is stored as UTF-8, a DWORD is
  // eight hex digits, a QWORD is little-endian bytes (0x0102030405060708 gives 08 through 01), an
  // untyped value is an empty hex(0), and the default name is @.
  for (const std::string& line : {
           "[HKEY_LOCAL_MACHINE\\Software\\Test]\n"s,
           "\"Text\"=\"a \\\"q\\\" b\\\\c \xC3\x84\xE2\x82\xAC\"\n"s,
           HexLine("Expand", "hex(2)", "'%HOME%\\\\x\\0'"),
           HexLine("Multi", "hex(7)", "'a\\0\\u00e9b\\0\\0'"),
           "\"Count\"=dword:0000002a\n"s,
           "\"Big\"=hex(b):08,07,06,05,04,03,02,01\n"s,
           "\"Blob\"=hex:00,7f,80,ff\n"s,
           "\"None\"=hex(0):\n"s,
           "@=\"default\"\n"s,
       }) {
    EXPECT_NE(file.find(line), std::string::npos) << line << "\nin\n" << file;
  }
}

TEST_F(RegistryStoreTest, NamesIgnoreCaseAndKeepIt) {
  store_.CreateKey(kLM, u"Software\\norvo\\\u00C4rger").WriteValue(u"Path", RegistryValue::MakeString(u"1"));
  // The open uses a different case throughout, including the non-ASCII first letter of the last
  // segment, and still finds the key.
  const std::optional<RegistryKey> key = store_.OpenKey(kLM, u"SOFTWARE\\NORVO\\\u00E4RGER", RegistryAccess::Write);
  ASSERT_TRUE(key);
  // Writing PATH replaces the existing Path value instead of adding a second one, and ValueNames
  // keeps the first spelling.
  key->WriteValue(u"PATH", RegistryValue::MakeString(u"2"));
  EXPECT_EQ(key->ReadValue(u"path"), RegistryValue::MakeString(u"2"));
  EXPECT_EQ(key->ValueNames(), std::vector<String>{u"Path"});
  // Subkey names also keep the spelling they were created with, even when the parent is opened as
  // software.
  EXPECT_EQ(store_.OpenKey(kLM, u"software", RegistryAccess::Read)->SubKeyNames(), std::vector<String>{u"norvo"});
  EXPECT_TRUE(store_.KeyExists(kLM, u"software\\Norvo\\\u00C4RGER"));
  // The file header keeps the CreateKey spelling, not the spelling used on the later open.
  EXPECT_NE(test::ReadFileBytes(MachineFile()).find("[HKEY_LOCAL_MACHINE\\Software\\norvo\\\xC3\x84rger]"),
            std::string::npos);
}

TEST_F(RegistryStoreTest, RootsLiveInTheirOwnFiles) {
  store_.CreateKey(RegistryRoot::CurrentUser, u"K").WriteValue(u"v", RegistryValue::MakeDword(1));
  store_.CreateKey(RegistryRoot::ClassesRoot, u"CLSID\\{0}");
  EXPECT_TRUE(fs::exists(dir_.Path() / "user" / "HKEY_CURRENT_USER.reg"));
  EXPECT_TRUE(fs::exists(dir_.Path() / "machine" / "reg" / "HKEY_CLASSES_ROOT.reg"));
  // K was written only under CurrentUser, so the local machine root doesn't see it, and Users
  // doesn't see the ClassesRoot key.
  EXPECT_FALSE(store_.KeyExists(kLM, u"K"));
  EXPECT_FALSE(store_.KeyExists(RegistryRoot::Users, u"CLSID"));
  EXPECT_TRUE(store_.KeyExists(RegistryRoot::ClassesRoot, u"clsid\\{0}"));
  EXPECT_TRUE(store_.KeyExists(kLM, u""));  // a root exists even without its file
}

TEST_F(RegistryStoreTest, OpeningChecksExistenceAndAccess) {
  EXPECT_FALSE(store_.OpenKey(kLM, u"Missing", RegistryAccess::Write));
  EXPECT_FALSE(fs::exists(MachineFile()));  // opening never creates
  // A doubled separator makes an empty path segment: open and exists quietly refuse it, while
  // CreateKey below throws kMsgRegistryInvalidKey.
  EXPECT_FALSE(store_.OpenKey(kLM, u"a\\\\b", RegistryAccess::Read));
  EXPECT_FALSE(store_.KeyExists(kLM, u"a\\\\b"));
  try {
    store_.CreateKey(kLM, u"a\\\\b", RegistryView::Force64);
    ADD_FAILURE() << "no exception";
  } catch (const RegistryError& e) {
    EXPECT_EQ(e.what(), kMsgRegistryInvalidKey);
  }

  store_.CreateKey(kLM, u"a\\b", RegistryView::Force64).WriteValue(u"v", RegistryValue::MakeDword(1));
  const std::optional<RegistryKey> reader = store_.OpenKey(kLM, u"A", RegistryAccess::Read, RegistryView::Force64);
  // Opened read-only, the key still lists its subkeys, but WriteValue and DeleteValue throw.
  ASSERT_TRUE(reader);
  try {
    reader->WriteValue(u"v", RegistryValue::MakeDword(2));
    ADD_FAILURE() << "no exception";
  } catch (const RegistryError& e) {
    EXPECT_EQ(e.what(), kMsgRegistryReadOnly);
  }
  EXPECT_THROW(reader->DeleteValue(u"v"), RegistryError);
  EXPECT_EQ(reader->SubKeyNames(), std::vector<String>{u"b"});
  // False because v was written on a\b, not on a.
  EXPECT_FALSE(reader->ValueExists(u"v"));
}

TEST_F(RegistryStoreTest, DeletesValuesAndKeysWithTheirSubkeys) {
  const RegistryKey key = store_.CreateKey(kLM, u"a\\b\\c");
  key.WriteValue(u"v", RegistryValue::MakeDword(1));
  store_.CreateKey(kLM, u"a\\b2");
  // DeleteValue matches the name without regard to case and reports whether anything was removed,
  // so the second call returns false.
  EXPECT_TRUE(key.DeleteValue(u"V"));
  EXPECT_FALSE(key.DeleteValue(u"v"));
  EXPECT_FALSE(key.ValueExists(u"v"));

  // Deleting a\b removes its subkey c as well, but leaves the sibling b2, whose name only shares a
  // prefix.
  EXPECT_TRUE(store_.DeleteKey(kLM, u"A\\B"));
  EXPECT_FALSE(store_.KeyExists(kLM, u"a\\b\\c"));
  EXPECT_FALSE(store_.KeyExists(kLM, u"a\\b"));
  EXPECT_TRUE(store_.KeyExists(kLM, u"a\\b2"));
  // A second delete of the same key finds nothing and returns false.
  EXPECT_FALSE(store_.DeleteKey(kLM, u"a\\b"));
  EXPECT_FALSE(store_.DeleteKey(kLM, u""));  // never the root

  // A key deleted under an open handle reads as empty and comes back on the next write.
  EXPECT_TRUE(key.ValueNames().empty());
  // The write recreates the path a\b\c, so the key exists again.
  key.WriteValue(u"w", RegistryValue::MakeDword(2));
  EXPECT_TRUE(store_.KeyExists(kLM, u"a\\b\\c"));
}

TEST_F(RegistryStoreTest, MovesKeysWithEverythingBelow) {
  store_.CreateKey(kLM, u"old\\sub\\deep").WriteValue(u"d", RegistryValue::MakeDword(3));
  store_.CreateKey(kLM, u"old").WriteValue(u"top", RegistryValue::MakeString(u"t"));
  store_.CreateKey(kLM, u"taken");

  struct Case {
    const char16_t* from;
    const char16_t* to;
    bool moved;
  };
  // Every refused move must leave the file unchanged byte for byte: a missing source, a target
  // that exists in any case, the source itself in another case, a target inside the source, an
  // empty path on either side, or an invalid target.
  const Case refused[] = {
      {u"missing", u"x", false},
      {u"old", u"TAKEN", false},
      {u"old", u"Old", false},  // same key in another case
      {u"old", u"old\\sub\\x", false},
      {u"old", u"", false},
      {u"", u"x", false},
      {u"old", u"a\\\\b", false},
  };
  const std::string before = test::ReadFileBytes(MachineFile());
  for (const Case& c : refused) {
    SCOPED_TRACE(StringToUtf8(c.from) + " -> " + StringToUtf8(c.to));
    EXPECT_EQ(store_.MoveKey(kLM, c.from, c.to), c.moved);
  }
  EXPECT_EQ(test::ReadFileBytes(MachineFile()), before);

  // The source is matched without regard to case, the intermediate key new is created, Place keeps
  // its spelling, and values at every depth move with it.
  EXPECT_TRUE(store_.MoveKey(kLM, u"OLD", u"new\\Place"));
  EXPECT_FALSE(store_.KeyExists(kLM, u"old"));
  EXPECT_EQ(store_.OpenKey(kLM, u"new", RegistryAccess::Read)->SubKeyNames(), std::vector<String>{u"Place"});
  EXPECT_EQ(store_.OpenKey(kLM, u"new\\place", RegistryAccess::Read)->ReadValue(u"top"),
            RegistryValue::MakeString(u"t"));
  EXPECT_EQ(store_.OpenKey(kLM, u"new\\place\\sub\\deep", RegistryAccess::Read)->ReadValue(u"d"),
            RegistryValue::MakeDword(3));
}

TEST_F(RegistryStoreTest, MalformedFileKeepsItsGoodLines) {
  fs::create_directories(MachineFile().parent_path());
  // Good lines are mixed with a DWORD that isn't hex, control bytes, a header missing its closing
  // bracket followed by a value, and a final string cut off with no closing quote or newline.
  test::WriteFileBytes(MachineFile(),
                       "[HKEY_LOCAL_MACHINE\\K]\n\"good\"=dword:00000001\n\"bad\"=dword:zz\n\x01\x02garbage\n"
                       "[HKEY_LOCAL_MACHINE\\K\n\"lost\"=\"x\"\n[HKEY_LOCAL_MACHINE\\L]\n\"also\"=\"y\"\n\"cut\"=\"ab");
  const std::optional<RegistryKey> key = store_.OpenKey(kLM, u"K", RegistryAccess::Write);
  ASSERT_TRUE(key);
  // Only good and also survive: the bad DWORD, the garbage, lost (which sits under the broken
  // header) and the unterminated cut are all dropped.
  EXPECT_EQ(key->ValueNames(), std::vector<String>{u"good"});
  EXPECT_EQ(store_.OpenKey(kLM, u"L", RegistryAccess::Read)->ValueNames(), std::vector<String>{u"also"});

  key->WriteValue(u"new", RegistryValue::MakeDword(2));  // rewrites the file without the bad lines
  // The rewrite emits each key as its header, then its values in order, then a blank line, leaving
  // out everything that failed to parse.
  EXPECT_EQ(test::ReadFileBytes(MachineFile()),
            "[HKEY_LOCAL_MACHINE\\K]\n\"good\"=dword:00000001\n\"new\"=dword:00000002\n\n"
            "[HKEY_LOCAL_MACHINE\\L]\n\"also\"=\"y\"\n\n");
}

TEST_F(RegistryStoreTest, FilesAndFoldersArePrivate) {
  const RegistryKey key = store_.CreateKey(kLM, u"K");
  key.WriteValue(u"v", RegistryValue::MakeDword(1));
  // The second write forces a rewrite, after which the folder must hold only the .reg file and its
  // .lock file, with no temporary file left behind.
  key.WriteValue(u"v", RegistryValue::MakeDword(2));
  const auto mode = [](const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    // Masking with 07777 keeps the setuid, setgid and sticky bits as well as the permissions, so
    // any stray bit fails the comparison.
    return st.st_mode & 07777;
  };
  EXPECT_EQ(mode(dir_.Path() / "machine"), 0700u);
  EXPECT_EQ(mode(dir_.Path() / "machine" / "reg"), 0700u);
  EXPECT_EQ(mode(MachineFile()), 0600u);
  EXPECT_EQ(mode(dir_.Path() / "machine" / "reg" / "HKEY_LOCAL_MACHINE.lock"), 0600u);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(MachineFile().parent_path())) {
    entries.push_back(entry.path().filename().string());
  }
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::string>{"HKEY_LOCAL_MACHINE.lock", "HKEY_LOCAL_MACHINE.reg"}));
}

TEST_F(RegistryStoreTest, ReportsFileErrors) {
  test::WriteFileBytes(dir_.Path() / "machine", "a file where the folder belongs");
  EXPECT_FALSE(store_.KeyExists(kLM, u"K"));  // nothing there to read: an empty root
  try {
    // CreateKey has to write, and the error carries both the message constant and errno ENOTDIR.
    store_.CreateKey(kLM, u"K");
    ADD_FAILURE() << "no exception";
  } catch (const RegistryError& e) {
    EXPECT_EQ(e.what(), kMsgRegistryWriteFailed);
    EXPECT_EQ(e.ErrorNumber(), ENOTDIR);
  }

  // Both roots share one folder here; a directory named like the Users file makes reading throw,
  // and the error names that path.
  const RegistryStore store({dir_.Path() / "dirs", dir_.Path() / "dirs"});
  fs::create_directories(dir_.Path() / "dirs" / "HKEY_USERS.reg");
  try {
    (void)store.KeyExists(RegistryRoot::Users, u"K");
    ADD_FAILURE() << "no exception";
  } catch (const RegistryError& e) {
    EXPECT_EQ(e.what(), kMsgRegistryReadFailed);
    EXPECT_EQ(e.File(), dir_.Path() / "dirs" / "HKEY_USERS.reg");
  }
}

TEST_F(RegistryStoreTest, SeesFilesChangedByOthers) {
  const RegistryKey key = store_.CreateKey(kLM, u"K");
  key.WriteValue(u"v", RegistryValue::MakeString(u"1"));
  EXPECT_EQ(key.ReadValue(u"v"), RegistryValue::MakeString(u"1"));  // now parsed and cached

  // Replaced by rename with a file of the same size.
  const fs::path temp = MachineFile().string() + ".other";
  test::WriteFileBytes(temp, "[HKEY_LOCAL_MACHINE\\K]\n\"v\"=\"2\"\n\n");
  // The store must reread the file after the rename even though the size is unchanged.
  fs::rename(temp, MachineFile());
  EXPECT_EQ(key.ReadValue(u"v"), RegistryValue::MakeString(u"2"));

  // Edited in place, same size; the editor's time stamp differs from the cached one.
  {
    const int fd = open(MachineFile().c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Offset 28 is the value's digit: the header line takes 23 bytes and "v"=" takes the next
    // five.
    ASSERT_EQ(pwrite(fd, "3", 1, 28), 1);
    // Both access and modification times are set to a fixed past second, so the modification time
    // differs from the cached one.
    const timespec times[2] = {{946684800, 0}, {946684800, 0}};
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
  }
  EXPECT_EQ(key.ReadValue(u"v"), RegistryValue::MakeString(u"3"));

  // A removed file reads as an empty root, not as an error.
  fs::remove(MachineFile());
  EXPECT_FALSE(key.ValueExists(u"v"));
}

TEST_F(RegistryStoreTest, ConcurrentWritersKeepEveryValue) {
  constexpr int kProcesses = 3;
  constexpr int kThreads = 2;
  // Three forked processes and two threads each use their own RegistryStore on the same folders;
  // no writer's value or subkey may be lost to another writer's rewrite.
  constexpr int kWrites = 40;
  // Writer w puts kWrites values into the shared key and one subkey per write.
  const auto write = [this](int writer) {
    const RegistryStore store(Folders());
    for (int i = 0; i < kWrites; ++i) {
      const String name = Widen("w" + std::to_string(writer) + "_" + std::to_string(i));
      // The data writer*1000+i is unique per write (writer 3, write 7 gives 3007), so the final
      // check shows exactly whose write landed.
      store.CreateKey(kLM, u"Shared").WriteValue(name, RegistryValue::MakeDword(static_cast<uint32_t>(writer * 1000 + i)));
      store.CreateKey(kLM, u"Keys\\" + name);
    }
  };
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // The child runs its writes and leaves through _exit, skipping gtest and static teardown; any
    // exception becomes exit code 1, which the parent checks.
    if (pid == 0) {
      int code = 0;
      try {
        write(p);
      } catch (...) {
        code = 1;
      }
      _exit(code);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  // The threads take writer numbers 3 and 4, after the processes' 0 to 2, so every name is
  // distinct.
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(write, kProcesses + t);
  for (std::thread& thread : threads) thread.join();
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }

  const std::optional<RegistryKey> shared = store_.OpenKey(kLM, u"Shared", RegistryAccess::Read);
  ASSERT_TRUE(shared);
  // Five writers times 40 writes gives 200 values, and 200 subkeys below.
  EXPECT_EQ(shared->ValueNames().size(), static_cast<size_t>((kProcesses + kThreads) * kWrites));
  EXPECT_EQ(store_.OpenKey(kLM, u"Keys", RegistryAccess::Read)->SubKeyNames().size(),
            static_cast<size_t>((kProcesses + kThreads) * kWrites));
  for (int writer = 0; writer < kProcesses + kThreads; ++writer) {
    for (int i = 0; i < kWrites; ++i) {
      const String name = Widen("w" + std::to_string(writer) + "_" + std::to_string(i));
      EXPECT_EQ(shared->ReadValue(name), RegistryValue::MakeDword(static_cast<uint32_t>(writer * 1000 + i)))
          << StringToUtf8(name);
    }
  }
}

TEST(RegistryFolders, FollowTheEnvironment) {
  {
    const test::ScopedEnv machine("NORVO_REGISTRY", "/srv/reg");
    const test::ScopedEnv config("XDG_CONFIG_HOME", "/home/u/cfg");
    // The machine variable is used as given for the machine folder, an absolute config home gets a
    // fixed subfolder appended for the user folder, and a default RegistryStore reads the same
    // environment.
    const RegistryFolders folders = RegistryFolders::FromEnvironment();
    EXPECT_EQ(folders.machine, "/srv/reg");
    EXPECT_EQ(folders.user, "/home/u/cfg/norvo/registry");
    EXPECT_EQ(RegistryStore().RootFile(RegistryRoot::CurrentUser), "/home/u/cfg/norvo/registry/HKEY_CURRENT_USER.reg");
    EXPECT_EQ(RegistryStore().RootFile(RegistryRoot::CurrentConfig), "/srv/reg/HKEY_CURRENT_CONFIG.reg");
  }
  {
    const test::ScopedEnv machine("NORVO_REGISTRY", nullptr);
    const test::ScopedEnv config("XDG_CONFIG_HOME", "relative/is/ignored");
    const test::ScopedEnv home("HOME", "/home/u");
    // With the machine variable unset and a relative config home, both folders fall back: the
    // machine folder to a fixed system path and the user folder to .config under HOME.
    const RegistryFolders folders = RegistryFolders::FromEnvironment();
    EXPECT_EQ(folders.machine, "/etc/norvo/registry");
    EXPECT_EQ(folders.user, "/home/u/.config/norvo/registry");
  }
}

}  // namespace
}  // namespace zo::platform
