#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos_services.h"
#include "support/door_run.h"
#include "support/fake_files.h"

namespace novra {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// The temporary directory written as a DOS path: drive, backslashes, upper case.
std::string DosForm(const fs::path& path) {
  std::string text = "C:" + path.string();
  for (char& c : text) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

class DosPathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir.Write("node1/dorinfo1.def", "drop file");
    dir.Write("node1/README", "no extension");
    dir.Write("node1/.hidden", "hidden");
    dir.Write("cases/File.txt", "mixed");
    dir.Write("cases/FILE.TXT", "upper");
    dir.Write("cases/file.txt", "lower");
    dir.Write("dirs/SUB.DEF/inside.def", "a file one level down");
  }
  fs::path Here() const { return dir.Path(); }

  TempDir dir;
  testing::FakeFiles files;
};

TEST_F(DosPathsTest, ResolvesDosPathsToTheFilesOnDisk) {
  const fs::path drop = Here() / "node1" / "dorinfo1.def";
  for (const std::string path :
       {"NODE1\\DORINFO1.DEF", "node1/dorinfo1.def", "C:NODE1\\DORINFO1.DEF",
        "c:Node1/DorInfo1.Def", "NODE1\\\\DORINFO1.DEF", ".\\NODE1\\.\\DORINFO1.DEF"}) {
    EXPECT_EQ(ResolveDosPath(files, Here(), path), drop) << path;
  }
  // A leading separator starts at the root of the one drive.
  EXPECT_EQ(ResolveDosPath(files, Here(), DosForm(Here()) + "\\NODE1\\DORINFO1.DEF"), drop);
}

TEST_F(DosPathsTest, ExactNameFirstElseTheFirstInByteOrder) {
  EXPECT_EQ(ResolveDosPath(files, Here(), "CASES\\file.txt"), Here() / "cases" / "file.txt");
  EXPECT_EQ(ResolveDosPath(files, Here(), "CASES\\File.txt"), Here() / "cases" / "File.txt");
  EXPECT_EQ(ResolveDosPath(files, Here(), "CASES\\fILE.txt"), Here() / "cases" / "FILE.TXT");
}

// Each case: the entries of a folder, a component looked up in it, the entry
// it finds (empty: none, kept as written) and whether that took a listing.
struct CaseVariantCase {
  std::vector<std::string> files;
  std::vector<std::pair<std::string, std::string>> links;  // name, target
  std::string component;
  std::string found;
  bool listed;
};

TEST_F(DosPathsTest, TheFirstCaseVariantInByteOrderWithOrWithoutAListing) {
  const std::vector<CaseVariantCase> cases = {
      // No letters: only the exact name can match.
      {{"1234"}, {}, "1234", "1234", false},
      {{"1234"}, {}, "12-4", "", true},
      // A few letters: upper sorts before lower at each letter.
      {{"tmp"}, {}, "TMP", "tmp", false},
      {{"ab", "Ab", "aB"}, {}, "AB", "Ab", false},
      {{"ab", "aB"}, {}, "AB", "aB", false},
      {{"xy", "XY"}, {}, "Xy", "XY", false},
      {{"node1"}, {}, "NODE1", "node1", false},
      {{"NoDe1"}, {}, "node1", "NoDe1", false},
      {{"\xc3\xa9t\xc3\xa9"}, {}, "\xc3\xa9T\xc3\xa9", "\xc3\xa9t\xc3\xa9", false},
      {{"sixlet"}, {}, "SIXLET", "sixlet", false},
      {{"absent"}, {}, "ABSENX", "", true},
      // Too many letters to look at each variant: the listing decides.
      {{"seven.ab", "SEVEN.Ab"}, {}, "seven.aB", "SEVEN.Ab", true},
      {{"dorinfo1.def"}, {}, "DORINFO1.DEF", "dorinfo1.def", true},
      // A link counts as an entry whatever it points at, a dangling one too.
      {{"sym"}, {{"Sym", "nowhere"}}, "SYM", "Sym", false},
      {{}, {{"lnk", "sym"}}, "LNK", "lnk", false},
  };
  for (std::size_t n = 0; n < cases.size(); ++n) {
    const CaseVariantCase& c = cases[n];
    const fs::path folder = Here() / ("variants" + std::to_string(n));
    fs::create_directory(folder);
    for (const std::string& name : c.files) dir.Write((folder.filename() / name).string(), name);
    for (const auto& [name, target] : c.links) fs::create_symlink(target, folder / name);
    files.directoryListings = 0;
    const fs::path expected = folder / (c.found.empty() ? c.component : c.found);
    EXPECT_EQ(ResolveDosPath(files, folder, c.component), expected) << n << " " << c.component;
    EXPECT_EQ(files.directoryListings > 0, c.listed) << n << " " << c.component;
  }
}

// A folder whose names may not be read finds what a listing of it would: the
// exact name only, however few letters the name has.
TEST_F(DosPathsTest, AFolderThatMayNotBeReadFindsNoCaseVariant) {
  dir.Write("locked/ab", "lower");
  files.Fail(testing::FileOperation::ListDirectory, "locked", ErrorCode::PermissionDenied);
  EXPECT_EQ(ResolveDosPath(files, Here(), "LOCKED\\ab"), Here() / "locked" / "ab");
  EXPECT_EQ(ResolveDosPath(files, Here(), "LOCKED\\AB"), Here() / "locked" / "AB");
  EXPECT_EQ(FileExists(files, Here(), "LOCKED\\AB"), 0);
}

TEST_F(DosPathsTest, AMissingRestIsKeptAsWritten) {
  EXPECT_EQ(ResolveDosPath(files, Here(), "NODE1\\NOVRA.ERR"), Here() / "node1" / "NOVRA.ERR");
  EXPECT_EQ(ResolveDosPath(files, Here(), "NEW\\DIR\\X.LOG"), Here() / "NEW" / "DIR" / "X.LOG");
  EXPECT_EQ(ResolveDosPath(files, Here(), ""), Here());
}

TEST_F(DosPathsTest, FileExistsForRegularFilesAndWildcards) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"NODE1\\DORINFO1.DEF", 1},
      {"C:\\" + DosForm(Here()).substr(3) + "\\NODE1\\DORINFO1.DEF", 1},
      {"NODE1\\DORINFO?.DEF", 1},
      {"NODE1\\DORINFO??.DEF", 0},
      {"NODE1\\*.DEF", 1},
      {"NODE1\\D*", 1},
      {"NODE1\\*1.D?F", 1},
      {"NODE1\\X*", 0},
      {"NODE1\\*.*", 1},
      {"NODE1\\README.*", 1},
      {"NODE1\\.HIDDEN", 1},
      {"NODE1\\DORINFO2.DEF", 0},
      // Directories do not count, nor does a wildcard that only finds one.
      {"NODE1", 0},
      {"DIRS\\*.DEF", 0},
      {"DIRS\\SUB.DEF\\*.DEF", 1},
      // Wildcards only in the last component.
      {"NODE?\\DORINFO1.DEF", 0},
      {"", 0},
      {"NODE1\\", 0},
      {"C:", 0},
      {"MISSING\\DORINFO1.DEF", 0},
  };
  for (const auto& [path, exists] : cases)
    EXPECT_EQ(FileExists(files, Here(), path), exists) << path;
}

TEST_F(DosPathsTest, FileExistsGivesZeroOnAnyError) {
  // Not a directory, a name too long for the system, a byte no name can
  // hold, a working directory that is gone.
  EXPECT_EQ(FileExists(files, Here(), "NODE1\\DORINFO1.DEF\\X"), 0);
  EXPECT_EQ(FileExists(files, Here(), "NODE1\\DORINFO1.DEF\\*"), 0);
  EXPECT_EQ(FileExists(files, Here(), "NODE1\\" + std::string(300, 'A')), 0);
  EXPECT_EQ(FileExists(files, Here(), std::string("NODE1\\DORINFO1.DEF\0X", 20)), 0);
  EXPECT_EQ(FileExists(files, Here() / "gone", "DORINFO1.DEF"), 0);
}

TEST_F(DosPathsTest, ADirectoryThatCannotBeListedFindsOnlyExactNames) {
  files.Fail(testing::FileOperation::ListDirectory, "node1", ErrorCode::PermissionDenied);
  EXPECT_EQ(FileExists(files, Here(), "NODE1\\dorinfo1.def"), 1);
  EXPECT_EQ(FileExists(files, Here(), "NODE1\\DORINFO1.DEF"), 0);
  EXPECT_EQ(FileExists(files, Here(), "NODE1\\*.DEF"), 0);
  EXPECT_EQ(ResolveDosPath(files, Here(), "NODE1\\DORINFO1.DEF"),
            Here() / "node1" / "DORINFO1.DEF");
}

// A DOS path's stamp is the stamp of the file the lookup finds, and a name
// that stands on disk as written is taken without listing a folder.
TEST_F(DosPathsTest, StampsTheFileTheLookupFinds) {
  fs::create_symlink(Here() / "nothing", Here() / "cases" / "gone.txt");
  dir.Write("cases/GONE.TXT", "beside a dangling link");
  struct Case {
    std::string dosPath;
    std::optional<fs::path> found;  // relative to the test's folder
    bool listsFolders;
  };
  const Case cases[] = {
      {"cases/file.txt", fs::path("cases") / "file.txt", false},
      {"C:cases\\File.txt", fs::path("cases") / "File.txt", false},
      {"CASES\\fILE.txt", fs::path("cases") / "FILE.TXT", true},
      {"node1\\DORINFO1.DEF", fs::path("node1") / "dorinfo1.def", true},
      {"dirs\\sub.def\\INSIDE.DEF", fs::path("dirs") / "SUB.DEF" / "inside.def", true},
      {"cases\\missing.txt", std::nullopt, true},
      // The exact name, though it points nowhere, hides the other case.
      {"cases\\gone.txt", std::nullopt, false},
  };
  for (const Case& c : cases) {
    files.directoryListings = 0;
    const std::optional<FileStamp> stamp = StampDosPath(files, Here(), c.dosPath);
    EXPECT_EQ(files.directoryListings > 0, c.listsFolders) << c.dosPath;
    if (!c.found) {
      EXPECT_FALSE(stamp) << c.dosPath;
      continue;
    }
    const std::optional<FileStamp> expected = files.Stamp(Here() / *c.found);
    ASSERT_TRUE(stamp && expected) << c.dosPath;
    EXPECT_EQ(stamp->inode, expected->inode) << c.dosPath;
    EXPECT_EQ(stamp->device, expected->device) << c.dosPath;
  }
}

TEST_F(DosPathsTest, LinksCountByWhatTheyPointAt) {
  fs::create_symlink(Here() / "node1" / "dorinfo1.def", Here() / "link.def");
  fs::create_symlink(Here() / "nothing", Here() / "dangling.def");
  fs::create_directory_symlink(Here() / "node1", Here() / "dirlink");
  EXPECT_EQ(FileExists(files, Here(), "LINK.DEF"), 1);
  EXPECT_EQ(FileExists(files, Here(), "DANGLING.DEF"), 0);
  EXPECT_EQ(FileExists(files, Here(), "DIRLINK"), 0);
  EXPECT_EQ(FileExists(files, Here(), "DIRLINK\\DORINFO1.DEF"), 1);
}

}  // namespace
}  // namespace novra
