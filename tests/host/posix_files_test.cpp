/*
 * Exercises the host file layer against the real kernel: files made by create, files opened again,
 * folder queries, symbolic links and bare descriptors. Most tests work through one PosixFileSystem
 * in a temporary folder, then look past it with fstat, directory listings or a second read of the
 * path, so that what the object claims and what the host holds are compared separately. Two rules
 * run through the create tests: small writes may stay in the object until something forces them
 * out, and the new file takes its name at close. The parameterized suites run tables of cases
 * through one test body each. Several tests depend on the process's user, umask, current directory
 * or signal handling, and skip, narrow or restore accordingly.
 */
#include "host/files/posix_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/pc/dos_calls.h"
#include "tests/support/process.h"
#include "tests/support/test_pc.h"

namespace {

using pc::testing::bytes_of;

// gtest builds a fresh fixture for each test, so each has its own folder object and file system,
// and names such as "old" can be reused between tests.
class PosixFileSystemIn : public ::testing::Test {
 protected:
  // Only joins the strings and creates nothing, so it serves equally for names meant to be missing
  // and for nested ones such as "real/old".
  std::string at(const std::string& name) const { return (dir_.path() / name).string(); }
  pc::testing::TempDir dir_;
  host::PosixFileSystem files_;
};

TEST_F(PosixFileSystemIn, CreatesWritesSeeksAndReadsBack) {
  auto created = files_.create(at("PIC.MAC"));
  ASSERT_TRUE(created.ok()) << created.error;
  auto& file = *created.value;
  const auto data = bytes_of("hello, world");
  EXPECT_EQ(file.write(data).value, data.size());
  // The text is 12 bytes, so 5 back from the end is position 7, where "world" starts. The 10-byte
  // buffer is larger than what remains, which makes the read return a short count of 5.
  EXPECT_EQ(file.seek(-5, pc::SeekOrigin::end).value, 7u);
  std::vector<uint8_t> buffer(10);
  const auto read = file.read(buffer);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(read.value)), "world");
  EXPECT_EQ(file.read(buffer).value, 0u);  // at the end
  EXPECT_EQ(file.close(), 0);
}

// What the kernel holds for an open descriptor.
struct stat status_of(const host::FdFile& file) {
  // Goes through the descriptor rather than the path, because a file being created does not yet
  // stand under its name. Bytes still kept in the object are not counted in st_size, which is how
  // the tests tell kept bytes from handed-over ones. If fstat fails the test is marked failed and
  // a zeroed status comes back.
  struct stat status {};
  EXPECT_EQ(::fstat(file.fd(), &status), 0);
  return status;
}

// Opens the path anew, so it sees what another program would see. A file that cannot be opened
// reads as an empty string, not as an error.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The names in a folder, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

// The cast gives access to fd(). Being a reference cast, it throws std::bad_cast if the file
// system ever hands out another kind of file.
host::FdFile& as_fd_file(pc::HostFile& file) { return dynamic_cast<host::FdFile&>(file); }

TEST_F(PosixFileSystemIn, KeepsSmallWritesBackUntilASeekOutsideThemOrClose) {
  auto created = files_.create(at("OUT.PIC"));
  ASSERT_TRUE(created.ok());
  auto& file = as_fd_file(*created.value);
  ASSERT_EQ(file.write(bytes_of("header")).value, 6u);
  EXPECT_EQ(status_of(file).st_size, 0);
  // A seek of 0 from the current place only asks for the position. It must count the kept bytes
  // (6) without handing them over, so the host size stays 0.
  EXPECT_EQ(file.seek(0, pc::SeekOrigin::current).value, 6u);
  EXPECT_EQ(status_of(file).st_size, 0);
  // Position 7 is one past the end of the 6 kept bytes, so they can no longer stay one unbroken
  // run and go to the host first.
  EXPECT_EQ(file.seek(7, pc::SeekOrigin::start).value, 7u);
  EXPECT_EQ(status_of(file).st_size, 6);
  ASSERT_EQ(file.write(bytes_of("!")).value, 1u);
  EXPECT_EQ(file.close(), 0);
  // The skipped position 6 reads as a zero byte: 6 bytes of "header", the hole and "!" make 8. The
  // length is given because a plain C string would stop at the zero.
  EXPECT_EQ(read_whole(at("OUT.PIC")), std::string("header\0!", 8));
}

// One step on a file made by create: a write, a seek (expected: the
// position, or -1 for EINVAL) or a read (expected: the bytes got), and what
// the host holds afterwards (-1: not looked at).
struct Step {
  enum Kind : uint8_t { write, seek, read } kind;
  std::string text;  // written, or expected from a read
  int64_t offset = 0;
  pc::SeekOrigin origin = pc::SeekOrigin::start;
  int64_t position = 0;
  // 0 is a real expectation, that nothing has reached the host yet, so "not looked at" needs a
  // negative value.
  int64_t host_size = -1;
};
// These helpers fill Step by position, so the order of its fields and of the values here must
// change together.
Step write_step(std::string text, int64_t host_size = -1) {
  return {Step::write, std::move(text), 0, {}, 0, host_size};
}
Step seek_step(int64_t offset, pc::SeekOrigin origin, int64_t position, int64_t host_size = -1) {
  return {Step::seek, "", offset, origin, position, host_size};
}
// Fields left out take their defaults, so a read step never checks the host size.
Step read_step(std::string expected) { return {Step::read, std::move(expected)}; }

// The name becomes part of the gtest test name, so it must be unique in the table and use only
// letters and digits.
struct KeptCase {
  const char* name;
  std::vector<Step> steps;
  std::string made;  // the file after the close
};
// gtest finds this by argument-dependent lookup and prints the name in messages; without it a case
// would be shown as raw bytes.
void PrintTo(const KeptCase& c, std::ostream* out) { *out << c.name; }

// WithParamInterface adds GetParam without bringing in a second ::testing::Test base beside the
// one from the fixture.
class KeptBackWrites : public PosixFileSystemIn, public ::testing::WithParamInterface<KeptCase> {};

// Replays the steps on one new file, checking each result and, where asked, the host size straight
// after the step. The final content is read only after close, since before it the name does not
// exist.
TEST_P(KeptBackWrites, GiveTheFileTheProgramWrote) {
  auto created = files_.create(at("OUT.PIC"));
  ASSERT_TRUE(created.ok());
  auto& file = as_fd_file(*created.value);
  for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
    const Step& step = GetParam().steps[i];
    // Adds the step's index to failures inside the loop, which otherwise would all point at the
    // same few lines.
    SCOPED_TRACE("step " + std::to_string(i));
    switch (step.kind) {
      case Step::write:
        ASSERT_EQ(file.write(bytes_of(step.text)).value, step.text.size());
        break;
      case Step::seek: {
        const auto moved = file.seek(step.offset, step.origin);
        // A negative expected position stands for a refused seek. That the refusal left the
        // position alone shows only in where the next write lands.
        if (step.position < 0) {
          EXPECT_EQ(moved.error, EINVAL);
        } else {
          EXPECT_EQ(moved.error, 0);
          EXPECT_EQ(moved.value, static_cast<uint64_t>(step.position));
        }
        break;
      }
      case Step::read: {
        // 16 bytes is more than the table's read step expects, so the read also shows that it
        // stops at the end of the file.
        std::vector<uint8_t> got(16);
        const auto read = file.read(got);
        ASSERT_EQ(read.error, 0);
        EXPECT_EQ(std::string(got.begin(), got.begin() + static_cast<std::ptrdiff_t>(read.value)), step.text);
        break;
      }
    }
    if (step.host_size >= 0) {
      EXPECT_EQ(status_of(file).st_size, step.host_size);
    }
  }
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(read_whole(at("OUT.PIC")), GetParam().made);
}

using enum pc::SeekOrigin;
// The host sizes tell which seeks stay among the kept bytes. In the first case "head" and "rows"
// are kept as 8 bytes; the seek to 1 stays inside them and "EA" replaces bytes 1 and 2, giving
// "hEAdrows" with the host still at 0. After "ab", a seek to 4 lies past the end, so 2 bytes go
// out and "cd" is kept for offset 4. In the case that goes back before them, "d" is kept for
// offset 5, so a seek to 1 hands it over and the host size becomes 6.
INSTANTIATE_TEST_SUITE_P(Cases, KeptBackWrites,
                         ::testing::Values(
                             // KORVAN's way: the header, its place asked, the rows, back to patch.
                             KeptCase{"ASeekBackIntoWhatIsKeptAndAWritePatchIt",
                                      {write_step("head", 0), seek_step(0, current, 4, 0), write_step("rows", 0),
                                       seek_step(1, start, 1, 0), write_step("EA", 0)},
                                      "hEAdrows"},
                             KeptCase{"AWriteOverTheEndOfWhatIsKeptLengthensIt",
                                      {write_step("abc"), seek_step(1, start, 1, 0), write_step("XYZW", 0)},
                                      "aXYZW"},
                             KeptCase{"ASeekFromWhereItIsMovesAmongThem",
                                      {write_step("abcdef"), seek_step(-3, current, 3, 0), write_step("X"),
                                       seek_step(0, current, 4, 0), write_step("Y", 0)},
                                      "abcXYf"},
                             KeptCase{"ASeekPastThemHandsThemOverAndLeavesAHole",
                                      {write_step("ab"), seek_step(4, start, 4, 2), write_step("cd", 2)},
                                      std::string("ab\0\0cd", 6)},
                             KeptCase{"ASeekBackBeforeThemHandsThemOver",
                                      {write_step("abc"), seek_step(5, start, 5, 3), write_step("d", 3),
                                       seek_step(1, start, 1, 6), write_step("X", 6)},
                                      std::string("aXc\0\0d", 6)},
                             KeptCase{"AReadHandsThemOverAndGoesOnFromThePosition",
                                      {write_step("hello"), seek_step(0, start, 0, 0), write_step("J", 0),
                                       read_step("ello"), write_step("!")},
                                      "Jello!"},
                             KeptCase{"ASeekBeforeTheStartFailsAndMovesNothing",
                                      {write_step("ab"), seek_step(-3, current, -1, 0), write_step("c", 0)},
                                      "abc"},
                             KeptCase{"ASeekFromTheEndHandsThemOver",
                                      {write_step("abc"), seek_step(-1, end, 2, 3), write_step("Z", 3)},
                                      "abZ"}),
                         [](const auto& test) { return std::string(test.param.name); });

// A file opened again keeps its own position: a seek asks the host nothing,
// and reads and writes go where it says.
TEST_F(PosixFileSystemIn, AFileOpenedAgainReadsAndWritesWhereItsPositionSays) {
  std::ofstream(at("IN.MAC")) << "0123456789";
  auto reading = files_.open(at("IN.MAC"), pc::Access::read);
  ASSERT_TRUE(reading.ok());
  std::vector<uint8_t> got(3);
  ASSERT_EQ(reading.value->read(got).value, 3u);
  EXPECT_EQ(reading.value->seek(0, pc::SeekOrigin::start).value, 0u);
  EXPECT_EQ(reading.value->seek(6, pc::SeekOrigin::current).value, 6u);
  // Three bytes have been read and two seeks made by now, yet the kernel's offset is still 0: the
  // position lives in the object alone.
  EXPECT_EQ(::lseek(as_fd_file(*reading.value).fd(), 0, SEEK_CUR), 0) << "the descriptor's never moves";
  ASSERT_EQ(reading.value->read(got).value, 3u);
  EXPECT_EQ(std::string(got.begin(), got.end()), "678");
  // The last read ended at 9, so this goes back to 6. The next seek would reach 6 - 8 = -2; it is
  // refused and the position stays at 6, which is why the read after it gives "678" again.
  EXPECT_EQ(reading.value->seek(-3, pc::SeekOrigin::current).error, 0);
  EXPECT_EQ(reading.value->seek(-8, pc::SeekOrigin::current).error, EINVAL);
  ASSERT_EQ(reading.value->read(got).value, 3u);
  EXPECT_EQ(std::string(got.begin(), got.end()), "678");
  EXPECT_EQ(reading.value->close(), 0);

  auto writing = files_.open(at("IN.MAC"), pc::Access::read_write);
  ASSERT_TRUE(writing.ok());
  EXPECT_EQ(writing.value->seek(8, pc::SeekOrigin::start).value, 8u);
  ASSERT_EQ(writing.value->write(bytes_of("ab")).value, 2u);
  EXPECT_EQ(writing.value->seek(2, pc::SeekOrigin::start).value, 2u);
  ASSERT_EQ(writing.value->write(bytes_of("X")).value, 1u);
  EXPECT_EQ(writing.value->close(), 0);
  // "ab" replaced the digits at 8 and 9, and "X" the one at 2. Opening for read and write keeps
  // the other bytes, unlike create.
  EXPECT_EQ(read_whole(at("IN.MAC")), "01X34567ab");
}

// Where the disk has ample room, what is kept back is not reserved (a disk
// near full is the whole programs' tests', on a small tmpfs).
TEST_F(PosixFileSystemIn, WhereTheDiskHasRoomReservesNothingForWhatItKeepsBack) {
  struct statvfs disk {};
  ASSERT_EQ(::statvfs(dir_.path().c_str(), &disk), 0);
  // f_bavail counts blocks of f_frsize bytes, so the product is the room in bytes, compared here
  // with 64 MiB. Both sides are widened to 64 bits before the arithmetic so that it cannot
  // overflow a narrower type.
  if (uint64_t{disk.f_bavail} * disk.f_frsize < (uint64_t{64} << 20)) GTEST_SKIP() << "the disk is near full";
  auto created = files_.create(at("OUT.PIC"));
  ASSERT_TRUE(created.ok());
  auto& file = as_fd_file(*created.value);
  for (int i = 0; i < 4097; ++i) ASSERT_EQ(file.write(bytes_of("x")).value, 1u);
  // st_blocks counts allocated space, so it would reveal a reservation even where st_size stays 0.
  EXPECT_EQ(status_of(file).st_blocks, 0);
  EXPECT_EQ(file.close(), 0);
  EXPECT_EQ(std::filesystem::file_size(at("OUT.PIC")), 4097u);
}

// A program that leaves the file it made open: DOS closes it as the program
// ends, and it takes its name then; when the emulation itself fails (an
// exception out of the program) it does not, and the old file stays.
TEST_F(PosixFileSystemIn, AFileLeftOpenTakesItsNameWhenDosClosesItAtExitOnly) {
  // Static, so that the lambda below can use them without capturing anything.
  static std::string name;
  static bool fail;
  name = at("OUT.PIC");
  // The program makes its DOS calls by the function number in AH: 3Ch creates the file, 40h writes
  // 3 bytes to the handle, 4Ch ends the program. It never calls 3Eh, the close, so closing is left
  // to the exit. The text sits at offset 0x400, apart from the path at offset 0.
  const pc::Program leaves_it_open{
      "OPEN.EXE", pc::testing::small_image, [](pc::Door& door, const pc::ProgramStart& start) {
        pc::testing::put_text(door.memory, start.data_segment, 0, name);
        const uint16_t handle = pc::testing::call(door, 0x3C00, 0, 0, 0, start.data_segment).ax;
        pc::testing::put_text(door.memory, start.data_segment, 0x400, "new");
        pc::testing::call(door, 0x4000, handle, 3, 0x400, start.data_segment);
        // Leaves before the 4Ch call, so the exit that would close the handle is never reached.
        if (fail) throw std::runtime_error("the emulation failed");
        pc::testing::call(door, 0x4C00);
      }};
  for (const bool failing : {true, false}) {
    // Puts the old content back for each turn. The temporary stream is destroyed at the end of the
    // statement, so the bytes are in the file before the program runs.
    std::ofstream(at("OUT.PIC")) << "old";
    fail = failing;
    pc::testing::MemoryFile input, output, error;
    pc::testing::RecordingDisplay display;
    pc::testing::ScriptedKeyboard keyboard;
    pc::Machine machine({}, pc::Devices{files_, input, output, error, display, keyboard});
    if (failing) {
      EXPECT_THROW(pc::run_program(machine, leaves_it_open, {}), std::runtime_error);
    } else {
      EXPECT_EQ(pc::run_program(machine, leaves_it_open, {}).exit_code, 0);
    }
    EXPECT_EQ(read_whole(at("OUT.PIC")), failing ? "old" : "new");
    // In both turns no second name may remain, neither after the file has taken its name nor after
    // it was given up.
    EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"OUT.PIC"});
  }
}

// /dev/full refuses every write with ENOSPC, as a full disk does, and
// reserves nothing: each write goes through and shows it.
TEST(FullDisk, ShowsAtTheWriteThatDoesNotFitAsAShortCount) {
  host::PosixFileSystem files;
  auto opened = files.open("/dev/full", pc::Access::write);
  ASSERT_TRUE(opened.ok()) << opened.error;
  auto& file = *opened.value;
  // A small write and one of 64 KiB: both must fail at the write itself. If the small one were
  // kept back, it would report 100 bytes taken and the error would come too late for the program
  // to see.
  for (const std::size_t bytes : {std::size_t{100}, std::size_t{0x10000}}) {
    const auto written = file.write(std::vector<uint8_t>(bytes, 0x55));
    EXPECT_EQ(written.value, 0u) << bytes;
    EXPECT_EQ(written.error, ENOSPC) << bytes;
  }
  // The refused bytes are not held for another try, so close has nothing left that could fail.
  EXPECT_EQ(file.close(), 0);
}

// The hard link gives the old file a second name. Truncating and rewriting in place would change
// the content under both names; putting a new file under "old" leaves "other name" with the old
// content.
TEST_F(PosixFileSystemIn, CreateReplacesAnExistingFileOnlyAtClose) {
  std::ofstream(at("old")) << "long old contents";
  std::filesystem::create_hard_link(at("old"), at("other name"));
  auto created = files_.create(at("old"));
  ASSERT_TRUE(created.ok()) << created.error;
  ASSERT_EQ(created.value->write(bytes_of("new")).value, 3u);
  // Without this seek the 3 bytes might still be in the object, and the unchanged old content
  // below would prove little.
  ASSERT_EQ(created.value->seek(0, pc::SeekOrigin::end).value, 3u);  // handed to the host
  EXPECT_EQ(read_whole(at("old")), "long old contents");
  // While the new file is open it shows under no name in the folder, not even a temporary one.
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"old", "other name"}));
  EXPECT_EQ(created.value->close(), 0);
  EXPECT_EQ(read_whole(at("old")), "new");
  EXPECT_EQ(read_whole(at("other name")), "long old contents");  // that name only is replaced
  EXPECT_EQ(names_in(dir_.path()), (std::vector<std::string>{"old", "other name"}));
}

// Runs once over an existing name and once over a free one: dropping the object must neither
// replace the first nor create the second.
TEST_F(PosixFileSystemIn, AFileNeverClosedNeverTakesItsName) {
  std::ofstream(at("old")) << "old";
  for (const char* name : {"old", "new"}) {
    auto created = files_.create(at(name));
    ASSERT_TRUE(created.ok()) << created.error;
    ASSERT_EQ(created.value->write(bytes_of("partial")).value, 7u);
    // Destroys the file object without a close, as happens when an exception unwinds past it.
    created.value.reset();
  }
  EXPECT_EQ(read_whole(at("old")), "old");
  EXPECT_EQ(names_in(dir_.path()), std::vector<std::string>{"old"});
}

TEST_F(PosixFileSystemIn, TheNewFileKeepsTheOldOnesPermissionBitsAndOwner) {
  std::ofstream(at("old")) << "old";
  ::chmod(at("old").c_str(), 0604);
  // Giving a file to another user takes privilege, so an ordinary user checks the permission bits
  // only.
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(at("old").c_str(), 65534, 65534), 0);
  }
  auto created = files_.create(at("old"));
  ASSERT_TRUE(created.ok()) << created.error;
  EXPECT_EQ(created.value->close(), 0);
  struct stat status {};
  ASSERT_EQ(::stat(at("old").c_str(), &status), 0);
  // The mask drops the file type from st_mode and keeps the permission, set-ID and sticky bits.
  EXPECT_EQ(status.st_mode & 07777, 0604u);
  if (root) {
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
  }
}

// The old file's owner, group and permission bits, whatever the new file
// is made with: the same, or another owner, group (a set-group-ID folder
// gives its own) or mode. Only root may give them all.
struct AttributesCase {
  const char* name;
  bool set_group_id_folder;
  uid_t old_owner;
  gid_t old_group;
  mode_t old_mode;  // 0: as a new file is made
};
void PrintTo(const AttributesCase& c, std::ostream* out) { *out << c.name; }

// Each case makes an old file with the given owner, group and mode, replaces it through create,
// and expects the replacement to carry the same three.
class OldAttributes : public PosixFileSystemIn, public ::testing::WithParamInterface<AttributesCase> {};

// Differs from the group 0 that other cases use, so a group inherited from the folder can be told
// from the caller's own.
constexpr gid_t folder_group = 54321;

TEST_P(OldAttributes, AreTheNewFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root gives files to others";
  const AttributesCase& c = GetParam();
  // umask can be read only by setting it, so it is set to 0 for a moment and put back by the next
  // call.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // Works out the mode an ordinary new file gets: with a mask of 022, 0666 becomes 0644.
  const mode_t old_mode = c.old_mode != 0 ? c.old_mode : 0666 & ~mask;
  std::filesystem::create_directory(at("folder"));
  ASSERT_EQ(::chown(at("folder").c_str(), 0, folder_group), 0);
  if (c.set_group_id_folder) {
    // The leading 2 is the set-group-ID bit, which makes files created in the folder take its
    // group instead of the caller's.
    ASSERT_EQ(::chmod(at("folder").c_str(), 02775), 0);
  }
  const std::string old = at("folder/OUT.PIC");
  std::ofstream(old) << "old";
  ASSERT_EQ(::chown(old.c_str(), c.old_owner, c.old_group), 0);
  // The mode is set after the owner because Linux clears the set-user-ID bit of an executable file
  // when its owner changes. Done the other way round, the 04755 case would start from 0755 and no
  // longer test that bit.
  ASSERT_EQ(::chmod(old.c_str(), old_mode), 0);
  auto created = files_.create(old);
  ASSERT_TRUE(created.ok()) << created.error;
  ASSERT_EQ(created.value->write(bytes_of("new")).value, 3u);
  EXPECT_EQ(created.value->close(), 0);
  struct stat status {};
  ASSERT_EQ(::stat(old.c_str(), &status), 0);
  EXPECT_EQ(read_whole(old), "new");
  EXPECT_EQ(status.st_uid, c.old_owner);
  EXPECT_EQ(status.st_gid, c.old_group);
  EXPECT_EQ(status.st_mode & 07777, old_mode);
  EXPECT_EQ(names_in(at("folder")), std::vector<std::string>{"OUT.PIC"});
}

// The cases differ in what a newly made file already has right. In a set-group-ID folder it starts
// with group 54321, so an old group of 0 has to be restored, while an old group of 54321 already
// matches. In the 04755 case both owner and mode differ, so the order in which they are applied
// matters.
INSTANTIATE_TEST_SUITE_P(Cases, OldAttributes,
                         ::testing::Values(AttributesCase{"AsANewFileIsMade", false, 0, 0, 0},
                                           AttributesCase{"AnotherMode", false, 0, 0, 0600},
                                           AttributesCase{"AnotherGroup", false, 0, folder_group, 0},
                                           AttributesCase{"AnotherOwner", false, 4242, 0, 0},
                                           AttributesCase{"TheSetUserIdBitAfterAnotherOwner", false, 4242, 0, 04755},
                                           AttributesCase{"TheCallersGroupInASetGroupIdFolder", true, 0, 0, 0},
                                           AttributesCase{"TheFoldersGroupInASetGroupIdFolder", true, 0, folder_group,
                                                          0}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(PosixFileSystemIn, ThroughASymbolicLinkTheFileItPointsToIsReplacedAndTheLinkStays) {
  std::filesystem::create_directory(at("real"));
  std::ofstream(at("real/old")) << "old";
  std::filesystem::create_symlink("real/old", at("link"));
  // A relative target is resolved from the link's own folder, and "real" exists while "missing"
  // does not, so create has a place for the file.
  std::filesystem::create_symlink("real/missing", at("dangling"));
  for (const std::string name : {"link", "dangling"}) {
    auto created = files_.create(at(name));
    ASSERT_TRUE(created.ok()) << created.error;
    ASSERT_EQ(created.value->write(bytes_of(name)).value, name.size());
    EXPECT_EQ(created.value->close(), 0);
    // Had the new file taken the link's own name, the link would be gone and the file in "real"
    // unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(at(name))) << name;
  }
  EXPECT_EQ(read_whole(at("real/old")), "link");
  EXPECT_EQ(read_whole(at("real/missing")), "dangling");
  EXPECT_EQ(names_in(at("real")), (std::vector<std::string>{"missing", "old"}));
}

// Differs from POSIX unlink, which removes only the link: here the file behind it goes too. A link
// to nothing is still removed and counts as success, and the empty folder at the end shows that
// all three names went.
TEST_F(PosixFileSystemIn, RemoveThroughASymbolicLinkDeletesTheFileAndTheLink) {
  std::ofstream(at("target")) << "x";
  std::filesystem::create_symlink("target", at("link"));
  std::filesystem::create_symlink("nothing", at("dangling"));
  EXPECT_TRUE(files_.remove(at("link")).ok());
  EXPECT_TRUE(files_.remove(at("dangling")).ok());
  EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(PosixFileSystemIn, PassesTheHostErrnoThrough) {
  std::filesystem::create_directory(at("dir"));
  std::ofstream(at("plain")) << "x";
  EXPECT_EQ(files_.open(at("missing"), pc::Access::read).error, ENOENT);
  EXPECT_EQ(files_.open(at("plain/inside"), pc::Access::read).error, ENOTDIR);
  // POSIX open accepts a folder for reading, so this EISDIR needs a check beyond the open itself.
  EXPECT_EQ(files_.open(at("dir"), pc::Access::read).error, EISDIR);
  EXPECT_EQ(files_.open(at("dir"), pc::Access::write).error, EISDIR);
  // A missing folder must show at create, although the name is taken only at close.
  EXPECT_EQ(files_.create(at("nowhere/new")).error, ENOENT);
  EXPECT_EQ(files_.remove(at("missing")).error, ENOENT);
  auto opened = files_.open(at("plain"), pc::Access::read);
  ASSERT_TRUE(opened.ok());
  // The error comes at the write itself; bytes for a read-only file are not kept back to fail
  // later.
  EXPECT_EQ(opened.value->write(bytes_of("y")).error, EBADF);
  EXPECT_EQ(opened.value->seek(-1, pc::SeekOrigin::start).error, EINVAL);
}

TEST_F(PosixFileSystemIn, TellsKindsAndRemoves) {
  std::filesystem::create_directory(at("dir"));
  std::ofstream(at("plain")) << "x";
  EXPECT_EQ(files_.kind(at("dir")), pc::EntryKind::directory);
  EXPECT_EQ(files_.kind(at("plain")), pc::EntryKind::file);
  EXPECT_EQ(files_.kind(at("missing")), pc::EntryKind::missing);
  EXPECT_TRUE(files_.remove(at("plain")).ok());
  EXPECT_EQ(files_.kind(at("plain")), pc::EntryKind::missing);
}

TEST_F(PosixFileSystemIn, ListsEveryNameWithoutDotEntries) {
  // "b.mac" and "B.MAC" must be two files, so this needs a folder on a case-sensitive file system.
  for (const char* name : {"b.mac", "B.MAC", "a"}) std::ofstream(at(name)) << name;
  std::filesystem::create_directory(at("sub"));
  auto listed = files_.list_directory(dir_.path().string());
  ASSERT_TRUE(listed.ok());
  std::ranges::sort(listed.value);  // listed in the folder's own order
  EXPECT_EQ(listed.value, (std::vector<std::string>{"B.MAC", "a", "b.mac", "sub"}));
  EXPECT_EQ(files_.list_directory(at("missing")).error, ENOENT);
}

TEST_F(PosixFileSystemIn, EmptyPathListsTheCurrentDirectory) {
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  std::ofstream("here") << "x";
  const auto listed = files_.list_directory("");
  // The current directory belongs to the whole process, so it is restored before the assertion
  // below can leave the test.
  std::filesystem::current_path(previous);
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(listed.value, std::vector<std::string>{"here"});
}

// What a listing would find, asked name by name.
TEST_F(PosixFileSystemIn, TellsTheFirstOfSomeNamesThatTheFolderHolds) {
  std::ofstream(at("Plain")) << "x";
  std::filesystem::create_directory(at("Sub"));
  std::filesystem::create_symlink("nowhere", at("Dangling"));
  const std::string folder = dir_.path().string();
  const auto first_held = [&](std::vector<std::string> names) {
    const auto held = files_.first_held(folder, names);
    return held.ok() ? std::to_string(held.value) : "error " + std::to_string(held.error);
  };
  EXPECT_EQ(first_held({"plain", "PLAIN", "Plain", "Sub"}), "2");
  EXPECT_EQ(first_held({"sub", "Sub"}), "1");
  // A link that leads nowhere is still an entry of the folder, so it counts as held.
  EXPECT_EQ(first_held({"dangling", "Dangling"}), "1");
  // 300 characters is beyond the usual limit of 255 for one name. Such a name cannot exist, so it
  // counts as not held instead of giving an error, and the answer is 2, the number of names asked.
  EXPECT_EQ(first_held({"missing", std::string(300, 'x')}), "2");
  EXPECT_EQ(first_held({}), "0");
  EXPECT_EQ(files_.first_held(at("missing"), std::vector<std::string>{"Plain"}).error, ENOENT);
  EXPECT_EQ(files_.first_held(at("Plain"), std::vector<std::string>{"Plain"}).error, ENOTDIR);
}

TEST_F(PosixFileSystemIn, TellsAFolderAsTheSameWhateverItsNameAndItsSizeByItsEntries) {
  std::filesystem::create_directory(at("empty"));
  std::filesystem::create_directory(at("full"));
  std::filesystem::create_directory_symlink(at("full"), at("link"));
  std::ofstream(at("plain")) << "x";
  for (int i = 0; i < 500; ++i) std::ofstream(at("full/picture number " + std::to_string(i) + ".mac"));
  const auto empty = files_.directory_status(at("empty"));
  const auto full = files_.directory_status(at("full"));
  ASSERT_TRUE(empty.ok() && full.ok());
  EXPECT_FALSE(full.value.same_directory(empty.value));
  // Three other spellings of "full": a link, a path through a neighbour with a trailing slash, and
  // "." behind the link. Identity must not come from comparing path strings.
  for (const std::string& other : {at("link"), at("empty/../full/"), at("link/.")}) {
    const auto same = files_.directory_status(other);
    ASSERT_TRUE(same.ok()) << other;
    EXPECT_TRUE(same.value.same_directory(full.value)) << other;
  }
  EXPECT_GT(full.value.bytes, empty.value.bytes);
  // The shortest name, "picture number 0.mac", has 20 characters, so 500 names alone exceed the
  // 8000 bytes asked for here.
  EXPECT_GE(full.value.bytes, 500u * 16u);
  EXPECT_EQ(files_.directory_status(at("missing")).error, ENOENT);
  EXPECT_EQ(files_.directory_status(at("plain")).error, ENOTDIR);
}

TEST_F(PosixFileSystemIn, RealPathFollowsLinksAndKeepsAMissingNameAsGiven) {
  std::ofstream(at("one")) << "x";
  std::filesystem::create_directory(at("sub"));
  std::filesystem::create_symlink(at("one"), at("link"));
  std::filesystem::create_directory_symlink(at("sub"), at("sublink"));
  // The temporary folder may itself lie behind a link, so the expected paths start from its
  // resolved form.
  const std::string real = std::filesystem::canonical(dir_.path()).string();
  const auto real_path = [&](const std::string& path) {
    const auto result = files_.real_path(path);
    return result.ok() ? result.value : "error " + std::to_string(result.error);
  };
  EXPECT_EQ(real_path(at("one")), real + "/one");
  EXPECT_EQ(real_path(at("link")), real + "/one");
  EXPECT_EQ(real_path(dir_.path().string() + "/./sub/../one"), real + "/one");
  // Only the last name may be missing: the folder before it is resolved and "New" is added as
  // spelled. With a missing folder, as in the next check, the result is ENOENT.
  EXPECT_EQ(real_path(at("sublink") + "/New"), real + "/sub/New");
  EXPECT_EQ(real_path(at("missing/New")), "error " + std::to_string(ENOENT));
  std::filesystem::create_symlink("sublink/Gone", at("dangling"));
  // The link's target does not exist, yet the link is followed, and "sublink" inside the target is
  // resolved to "sub" as well.
  EXPECT_EQ(real_path(at("dangling")), real + "/sub/Gone");
}

// Closing a borrowed file leaves the descriptor usable, even through the same object, and so does
// destroying it at the end of the block. The owned object then takes the same descriptor, and its
// close is the one that reaches the kernel.
TEST(FdFile, BorrowedDescriptorStaysOpenAfterClose) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  {
    host::FdFile borrowed(ends[1], host::FdFile::Ownership::borrowed);
    EXPECT_EQ(borrowed.close(), 0);
    EXPECT_EQ(borrowed.write(bytes_of("ok")).value, 2u);
  }
  char got[2];
  EXPECT_EQ(::read(ends[0], got, 2), 2);
  host::FdFile owned(ends[1], host::FdFile::Ownership::owned);
  EXPECT_EQ(owned.close(), 0);
  EXPECT_EQ(::write(ends[1], "x", 1), -1);  // closed now
  ::close(ends[0]);
}

// A pipe whose reader has gone, or a terminal that has hung up, takes
// nothing, as a DOS device that takes nothing does: a short count, no error
// (with SIGPIPE ignored, as the programs' main ignores it).
TEST(FdFile, AReaderThatHasGoneTakesNothingWithoutAnError) {
  // By default SIGPIPE would end the test process at the first write to the broken pipe; ignored,
  // the write returns EPIPE instead.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ::close(ends[0]);
  // Makes a pseudo-terminal whose other end can be closed. O_NOCTTY keeps it from becoming the
  // test process's controlling terminal.
  const int controller = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(controller, 0);
  ASSERT_EQ(::grantpt(controller), 0);
  ASSERT_EQ(::unlockpt(controller), 0);
  const int terminal = ::open(::ptsname(controller), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  ::close(controller);  // the terminal hangs up
  // The two fail differently in the kernel, EPIPE for the pipe and EIO for the terminal, and both
  // must come out as 0 bytes without an error.
  for (const int fd : {ends[1], terminal}) {
    host::FdFile output(fd, host::FdFile::Ownership::owned);
    const auto written = output.write(bytes_of("banner"));
    EXPECT_EQ(written.value, 0u) << fd;
    EXPECT_EQ(written.error, 0) << fd;
  }
  // Signal handling is shared by the process, so later tests get the earlier setting back.
  std::signal(SIGPIPE, previous);
}

// A failing disk is not taken for a terminal: /proc/self/mem refuses a
// write at an address nothing is mapped at with EIO.
TEST(FdFile, AnInputOutputErrorOfAFileIsReported) {
  const int fd = ::open("/proc/self/mem", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // For this file the offset is a memory address, and a file just opened writes at 0, where
  // nothing is mapped. The EIO is the same code a hung-up terminal gives, so the error number
  // alone cannot decide whether to report it.
  host::FdFile file(fd, host::FdFile::Ownership::owned);
  const auto written = file.write(bytes_of("x"));
  EXPECT_EQ(written.value, 0u);
  EXPECT_EQ(written.error, EIO);
}

}  // namespace
