#include <gtest/gtest.h>

#include <cerrno>

#include "tests/pc/dos_calls.h"

namespace pc::testing {
namespace {

constexpr uint16_t carry_clear = 0xFFFF;  // in a case: "no error expected"

// A loaded program whose data segment holds the name at 0 and a buffer at 100h.
class FileServices : public ::testing::Test {
 protected:
  void SetUp() override { ds = load(pc).data_segment; }

  Registers with_name(uint16_t ax, std::string_view name, uint16_t cx = 0) {
    put_text(pc.machine.memory, ds, 0, name);
    return call(pc.machine, ax, 0, cx, 0, ds);
  }
  uint16_t open(std::string_view name, uint8_t access = 0) {
    const Registers r = with_name(static_cast<uint16_t>(0x3D00 | access), name);
    EXPECT_FALSE(r.carry) << "open " << name << ": error " << r.ax;
    return r.ax;
  }
  Registers read(uint16_t handle, uint16_t count) { return call(pc.machine, 0x3F00, handle, count, buffer, ds); }
  Registers write(uint16_t handle, std::string_view data) {
    put_text(pc.machine.memory, ds, buffer, data);
    return call(pc.machine, 0x4000, handle, static_cast<uint16_t>(data.size()), buffer, ds);
  }
  std::string buffer_text(std::size_t count) { return get_text(pc.machine.memory, ds, buffer, count); }

  static constexpr uint16_t buffer = 0x100;
  TestPc pc;
  uint16_t ds = 0;
};

void expect_error(const Registers& r, uint16_t error) {
  if (error == carry_clear) {
    EXPECT_FALSE(r.carry) << "error " << r.ax;
  } else {
    EXPECT_TRUE(r.carry);
    EXPECT_EQ(r.ax, error);
  }
}

TEST_F(FileServices, OpenReadsAFileFromTheStart) {
  pc.files.add_file("PIC.MAC", bytes_of("picture bytes"));
  const uint16_t handle = open("PIC.MAC");
  EXPECT_EQ(handle, 5);  // the lowest after the five devices
  const Registers r = read(handle, 7);
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 7);
  EXPECT_EQ(buffer_text(7), "picture");
  EXPECT_EQ(read(handle, 100).ax, 6);  // the rest
  EXPECT_EQ(read(handle, 100).ax, 0);  // beyond the end
}

TEST_F(FileServices, HandlesAreTakenLowestFreeFirst) {
  pc.files.add_file("A", {});
  EXPECT_EQ(open("A"), 5);
  EXPECT_EQ(open("A"), 6);
  EXPECT_FALSE(call(pc.machine, 0x3E00, 5).carry);
  EXPECT_EQ(open("A"), 5);
}

TEST_F(FileServices, TheTwentyFirstHandleIsTooManyOpenFiles) {
  pc.files.add_file("A", {});
  for (int handle = 5; handle < 20; ++handle) open("A");
  expect_error(with_name(0x3D00, "A"), 4);
  expect_error(with_name(0x3C00, "B"), 4);
  EXPECT_FALSE(pc.files.has_file("B"));
}

struct OpenCase {
  const char* name;
  uint16_t ax;
  std::string dos_name;
  int host_error;
  uint16_t error;
};

class OpenErrors : public FileServices, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenErrors, FailWithTheDosCode) {
  pc.files.add_file("DIR/FILE.TXT", bytes_of("x"));
  pc.files.add_file("PLAIN", bytes_of("x"));
  pc.files.faults.open_error = GetParam().host_error;
  expect_error(with_name(GetParam().ax, GetParam().dos_name), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenErrors,
    ::testing::Values(OpenCase{"OpenOfAMissingFileIsFileNotFound", 0x3D00, "NONE.TXT", 0, 2},
                      OpenCase{"OpenInAMissingDirectoryIsPathNotFound", 0x3D00, "NODIR\\FILE.TXT", 0, 3},
                      OpenCase{"OpenThroughAFileAsDirectoryIsPathNotFound", 0x3D00, "PLAIN\\FILE.TXT", 0, 3},
                      OpenCase{"OpenOfADirectoryIsAccessDenied", 0x3D00, "DIR", 0, 5},
                      OpenCase{"OpenWithAccessCode3IsInvalidAccess", 0x3D03, "PLAIN", 0, 12},
                      OpenCase{"OpenWithAccessCode7IsInvalidAccess", 0x3D07, "PLAIN", 0, 12},
                      OpenCase{"OpenWithSharingBitsIsAccepted", 0x3D40, "PLAIN", 0, carry_clear},
                      OpenCase{"OpenRefusedByTheHostIsAccessDenied", 0x3D00, "PLAIN", EACCES, 5},
                      OpenCase{"OpenWithNoHostFilesLeftIsTooManyOpenFiles", 0x3D00, "PLAIN", EMFILE, 4},
                      OpenCase{"CreateInAMissingDirectoryIsPathNotFound", 0x3C00, "NODIR\\NEW", 0, 3},
                      OpenCase{"CreateOverADirectoryIsAccessDenied", 0x3C00, "dir", 0, 5},
                      OpenCase{"CreateOnAReadOnlyDiskIsWriteProtected", 0x3C00, "NEW", EROFS, 19},
                      OpenCase{"CreateWithATrailingSeparatorIsPathNotFound", 0x3C00, "DIR\\", 0, 3}),
    CaseName{});

TEST_F(FileServices, CreateCutsAnExistingFileInAnotherCase) {
  pc.files.add_file("Out.Pic", bytes_of("old contents"));
  const Registers created = with_name(0x3C00, "OUT.PIC");
  ASSERT_FALSE(created.carry);
  EXPECT_EQ(write(created.ax, "new").ax, 3);
  EXPECT_FALSE(call(pc.machine, 0x3E00, created.ax).carry);
  EXPECT_EQ(pc.files.file_paths(), std::vector<std::string>{"Out.Pic"});
  EXPECT_EQ(pc.files.contents("Out.Pic"), bytes_of("new"));
}

TEST_F(FileServices, CreateMakesANewFileUnderTheNameGiven) {
  pc.files.add_directory("Sub");
  const Registers created = with_name(0x3C00, "c:SUB/new.pic");
  ASSERT_FALSE(created.carry);
  EXPECT_TRUE(pc.files.has_file("Sub/new.pic"));
}

TEST_F(FileServices, CreatedFileIsOpenForReadingAndWriting) {
  const uint16_t handle = with_name(0x3C00, "RW").ax;
  write(handle, "abc");
  EXPECT_EQ(call(pc.machine, 0x4200, handle).ax, 0);
  EXPECT_EQ(read(handle, 3).ax, 3);
  EXPECT_EQ(buffer_text(3), "abc");
}

struct HandleCase {
  const char* name;
  uint16_t ax;
};

class InvalidHandle : public FileServices, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(InvalidHandle, ClosedOrOutOfRangeHandlesAreRefused) {
  for (const uint16_t handle : {uint16_t{5}, uint16_t{19}, uint16_t{20}, uint16_t{0xFFFF}}) {
    expect_error(call(pc.machine, GetParam().ax, handle, 1, buffer, ds), 6);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, InvalidHandle,
                         ::testing::Values(HandleCase{"Close", 0x3E00}, HandleCase{"Read", 0x3F00},
                                           HandleCase{"Write", 0x4000}, HandleCase{"Seek", 0x4200}),
                         CaseName{});

TEST_F(FileServices, ClosingTwiceIsInvalidHandle) {
  pc.files.add_file("A", {});
  const uint16_t handle = open("A");
  EXPECT_FALSE(call(pc.machine, 0x3E00, handle).carry);
  expect_error(call(pc.machine, 0x3E00, handle), 6);
  EXPECT_EQ(pc.files.open_count(), 0);
}

TEST_F(FileServices, AFailedCloseReportsAndStillFreesTheHandle) {
  pc.files.add_file("A", {});
  const uint16_t handle = open("A");
  pc.files.faults.close_error = EIO;
  expect_error(call(pc.machine, 0x3E00, handle), 31);
  expect_error(call(pc.machine, 0x3E00, handle), 6);
}

TEST_F(FileServices, AccessIsCheckedPerHandle) {
  pc.files.add_file("A", bytes_of("abc"));
  expect_error(write(open("A", 0), "x"), 5);
  expect_error(read(open("A", 1), 1), 5);
  const uint16_t both = open("A", 2);
  expect_error(read(both, 1), carry_clear);
  expect_error(write(both, "x"), carry_clear);
  EXPECT_EQ(pc.files.contents("A"), bytes_of("axc"));
}

TEST_F(FileServices, TheDevicesArePredefined) {
  pc.input.write(bytes_of("typed"));
  pc.input.seek(0, SeekOrigin::start);
  EXPECT_EQ(read(0, 5).ax, 5);
  EXPECT_EQ(buffer_text(5), "typed");
  write(1, "out");
  write(2, "err");
  expect_error(write(3, "aux"), carry_clear);
  expect_error(write(4, "prn"), carry_clear);
  expect_error(write(0, "x"), 5);
  EXPECT_EQ(pc.output_text(), "out");
  EXPECT_EQ(pc.error_text(), "err");
}

TEST_F(FileServices, AFullDiskWritesWhatFitsWithoutAnError) {
  pc.files.faults.disk_free_bytes = 4;
  const uint16_t handle = with_name(0x3C00, "FULL").ax;
  const Registers first = write(handle, "abc");
  const Registers second = write(handle, "def");
  const Registers third = write(handle, "g");
  EXPECT_FALSE(first.carry || second.carry || third.carry);
  EXPECT_EQ(first.ax, 3);
  EXPECT_EQ(second.ax, 1);
  EXPECT_EQ(third.ax, 0);
  EXPECT_EQ(pc.files.contents("FULL"), bytes_of("abcd"));
}

TEST_F(FileServices, AWriteOfNothingWritesNothing) {
  pc.files.add_file("A", bytes_of("abc"));
  const Registers r = write(open("A", 1), "");
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(r.ax, 0);
  EXPECT_EQ(pc.files.contents("A"), bytes_of("abc"));
}

TEST_F(FileServices, HostReadAndWriteErrorsAreReported) {
  pc.files.add_file("A", bytes_of("abc"));
  const uint16_t handle = open("A", 2);
  pc.files.faults.read_error = EIO;
  expect_error(read(handle, 3), 31);
  pc.files.faults.write_error = EACCES;
  expect_error(write(handle, "x"), 5);
}

// However few bytes each host read gives, a file is read to the count or its
// end in one call.
TEST_F(FileServices, AFileIsReadToTheCountOverShortHostReads) {
  std::string contents;
  for (int i = 0; i < 250; ++i) contents += static_cast<char>('a' + i % 26);
  pc.files.add_file("A", bytes_of(contents));
  for (const std::size_t at_most : {1, 7, 99}) {
    pc.files.faults.read_bytes_at_most = at_most;
    const uint16_t handle = open("A");
    const Registers first = read(handle, 100);
    EXPECT_FALSE(first.carry);
    EXPECT_EQ(first.ax, 100) << at_most << " bytes a host read";
    EXPECT_EQ(buffer_text(100), contents.substr(0, 100));
    const Registers rest = read(handle, 200);
    EXPECT_EQ(rest.ax, 150) << at_most << " bytes a host read";
    EXPECT_EQ(buffer_text(150), contents.substr(100));
    EXPECT_EQ(read(handle, 10).ax, 0);
    call(pc.machine, 0x3E00, handle, 0, 0, ds);
  }
}

struct SeekCase {
  const char* name;
  uint8_t origin;
  uint32_t offset;  // CX:DX
  uint32_t position;
};

class Seek : public FileServices, public ::testing::WithParamInterface<SeekCase> {};

TEST_P(Seek, MovesThePositionAndReturnsItInDxAx) {
  pc.files.add_file("A", std::vector<uint8_t>(0x20000, 'x'));
  const uint16_t handle = open("A");
  call(pc.machine, 0x4200, handle, 0, 0x10);  // start at 10h
  const SeekCase& c = GetParam();
  const Registers r = call(pc.machine, static_cast<uint16_t>(0x4200 | c.origin), handle,
                           static_cast<uint16_t>(c.offset >> 16), static_cast<uint16_t>(c.offset));
  EXPECT_FALSE(r.carry);
  EXPECT_EQ(uint32_t{r.dx} << 16 | r.ax, c.position);
}

INSTANTIATE_TEST_SUITE_P(Cases, Seek,
                         ::testing::Values(SeekCase{"FromTheStart", 0, 0x12345, 0x12345},
                                           SeekCase{"FromTheCurrentPosition", 1, 0x20, 0x30},
                                           SeekCase{"BackFromTheCurrentPosition", 1, 0xFFFFFFF8, 0x08},
                                           SeekCase{"ZeroFromTheCurrentPositionTellsIt", 1, 0, 0x10},
                                           SeekCase{"FromTheEnd", 2, 0, 0x20000},
                                           SeekCase{"BackFromTheEnd", 2, 0xFFFFFFFF, 0x1FFFF}),
                         CaseName{});

TEST_F(FileServices, SeekErrors) {
  pc.files.add_file("A", bytes_of("abc"));
  const uint16_t handle = open("A");
  expect_error(call(pc.machine, 0x4203, handle), 1);
  pc.files.faults.seek_error = EIO;
  expect_error(call(pc.machine, 0x4200, handle), 31);
}

TEST_F(FileServices, SeekThenWritePatchesInPlace) {
  const uint16_t handle = with_name(0x3C00, "P").ax;
  write(handle, "header body");
  call(pc.machine, 0x4200, handle, 0, 0);
  write(handle, "HEAD");
  EXPECT_EQ(pc.files.contents("P"), bytes_of("HEADer body"));
}

TEST_F(FileServices, DeleteRemovesAFileWhateverTheCase) {
  pc.files.add_file("out.pic", bytes_of("partial"));
  expect_error(with_name(0x4100, "OUT.PIC"), carry_clear);
  EXPECT_FALSE(pc.files.has_file("out.pic"));
  expect_error(with_name(0x4100, "OUT.PIC"), 2);
  expect_error(with_name(0x4100, "NODIR\\OUT.PIC"), 3);
  pc.files.add_directory("D");
  expect_error(with_name(0x4100, "D"), 5);
}

// A file made by 3Ch that never takes its name (its write came short, or
// its close failed) is gone at the close; a delete of the name then removes
// nothing, once, and the old file stays.
TEST_F(FileServices, ADeleteOfANameWhoseNewFileNeverTookItKeepsTheOldFile) {
  for (const bool disk_full : {true, false}) {
    pc.files.add_file("out.pic", bytes_of("old"));
    const uint16_t handle = with_name(0x3C00, "OUT.PIC").ax;
    if (disk_full) pc.files.faults.disk_free_bytes = 2;
    if (!disk_full) pc.files.faults.close_error = EIO;
    EXPECT_EQ(write(handle, "new").ax, disk_full ? 2 : 3);
    EXPECT_TRUE(call(pc.machine, 0x3E00, handle).carry);
    pc.files.faults = {};
    expect_error(with_name(0x4100, "OUT.PIC"), carry_clear);
    EXPECT_EQ(pc.files.contents("out.pic"), bytes_of("old")) << disk_full;
    expect_error(with_name(0x4100, "OUT.PIC"), carry_clear);  // now the old file's delete
    EXPECT_FALSE(pc.files.has_file("out.pic"));
  }
}

// A file the host writes in place (a folder the user may not write to) has
// cut the old one: after a failed write its delete removes what is left.
TEST_F(FileServices, ADeleteAfterAFailedWriteOfAFileWrittenInPlaceRemovesIt) {
  pc.files.creates_in_place = true;
  pc.files.add_file("out.pic", bytes_of("old"));
  const uint16_t handle = with_name(0x3C00, "OUT.PIC").ax;
  pc.files.faults.disk_free_bytes = 2;
  EXPECT_EQ(write(handle, "new").ax, 2);
  EXPECT_TRUE(call(pc.machine, 0x3E00, handle).carry);
  pc.files.faults = {};
  expect_error(with_name(0x4100, "OUT.PIC"), carry_clear);
  EXPECT_FALSE(pc.files.has_file("out.pic"));
}

// A name with no file part names a folder, where nothing is made: path not
// found, as KORVAN's destination "sub\", ".", ".." or "C:\" gives.
TEST_F(FileServices, CreateOfANameWithNoFilePartIsPathNotFoundAndMakesNothing) {
  pc.files.add_file("Sub/old.pic", bytes_of("old"));
  for (const char* name : {".PIC", "sub\\.pic", "C:\\.PIC", "\\.pic", ".", "..", "SUB\\..", "sub\\.", "SUB\\"}) {
    expect_error(with_name(0x3C00, name), 3);
  }
  EXPECT_EQ(pc.files.file_paths(), std::vector<std::string>{"Sub/old.pic"});
}

// The words of the command line are names as the user typed them: a source
// in its own case beside its twin in another, and KORVAN's destination (the
// word and ".pic") made exactly so, leaving a file that differs only in case
// alone, with no folder listed or asked, however large.
TEST_F(FileServices, AWordOfTheCommandLineIsOpenedCreatedAndDeletedAsTyped) {
  pc.files.add_file("CARD.mac", bytes_of("typed"));
  pc.files.add_file("card.mac", bytes_of("twin"));
  pc.files.add_file("mycard.pic", bytes_of("old"));
  pc.files.reported_directory_bytes = uint64_t{1} << 30;
  pc.machine.dos.typed_words = {{"0", "0"}, {"CARD.mac", "CARD.mac"}, {"MyCard", "MyCard"}};
  EXPECT_EQ(read(open("card.mac"), 5).ax, 5);
  EXPECT_EQ(buffer_text(5), "typed");
  const Registers created = with_name(0x3C00, "mycard.pic");
  ASSERT_FALSE(created.carry);
  write(created.ax, "new");
  EXPECT_FALSE(call(pc.machine, 0x3E00, created.ax).carry);
  EXPECT_EQ(pc.files.contents("MyCard.pic"), bytes_of("new"));
  EXPECT_EQ(pc.files.contents("mycard.pic"), bytes_of("old"));
  expect_error(with_name(0x4100, "mycard.pic"), carry_clear);
  EXPECT_EQ(pc.files.file_paths(), (std::vector<std::string>{"CARD.mac", "card.mac", "mycard.pic"}));
  EXPECT_EQ(pc.files.listing_count(), 0);
  EXPECT_EQ(pc.files.question_count(), 0);
}

// DOS keeps a folder's listing for the run, and forgets it when it makes a
// change: a look-up after a create or a delete sees the folder as it is.
TEST_F(FileServices, ALookUpAfterACreateFindsTheNewFileInAnotherCase) {
  expect_error(with_name(0x3D00, "NEW.PIC"), 2);
  const Registers created = with_name(0x3C00, "New.Pic");
  ASSERT_FALSE(created.carry);
  EXPECT_FALSE(call(pc.machine, 0x3E00, created.ax).carry);
  expect_error(with_name(0x3D00, "NEW.PIC"), carry_clear);
  EXPECT_EQ(pc.files.listing_count(), 2);
}

TEST_F(FileServices, ALookUpAfterADeleteTakesTheNameThatRemains) {
  pc.files.add_file("A.pic", bytes_of("first in byte order"));
  pc.files.add_file("a.PIC", bytes_of("the other"));
  EXPECT_FALSE(call(pc.machine, 0x3E00, open("A.PIC")).carry);
  expect_error(with_name(0x4100, "A.pic"), carry_clear);
  const uint16_t handle = open("A.PIC");
  EXPECT_EQ(read(handle, 100).ax, 9);
  EXPECT_EQ(buffer_text(9), "the other");
}

// In a large folder DOS asks the host for each case variant of a missing
// name instead of listing the folder: once for one name, however often it is
// looked up, until a change makes DOS forget the answer.
TEST_F(FileServices, InALargeFolderAMissingNameIsAskedForOnceUntilACreate) {
  pc.files.reported_directory_bytes = uint64_t{1} << 30;
  expect_error(with_name(0x3D00, "NEW.PIC"), 2);
  expect_error(with_name(0x3D00, "NEW.PIC"), 2);
  EXPECT_EQ(pc.files.question_count(), 1);
  const Registers created = with_name(0x3C00, "New.Pic");
  ASSERT_FALSE(created.carry);
  EXPECT_FALSE(call(pc.machine, 0x3E00, created.ax).carry);
  expect_error(with_name(0x3D00, "NEW.PIC"), carry_clear);
  EXPECT_EQ(pc.files.question_count(), 3);
  EXPECT_EQ(pc.files.listing_count(), 0);
}

// A read or write whose buffer runs past the top of the 1 MiB goes on at its
// bottom, as the address lines wrap.
TEST_F(FileServices, ATransferThroughABufferThatWrapsAtOneMebibyteReachesBothEnds) {
  pc.files.add_file("IN", bytes_of("0123456789ABCDEF"));
  const uint16_t in = open("IN");
  EXPECT_EQ(call(pc.machine, 0x3F00, in, 16, 0xFFF8, 0xF000).ax, 16);
  EXPECT_EQ(get_text(pc.machine.memory, 0xF000, 0xFFF8, 8), "01234567");
  EXPECT_EQ(get_text(pc.machine.memory, 0, 0, 8), "89ABCDEF");
  const Registers out = with_name(0x3C00, "OUT");
  ASSERT_FALSE(out.carry);
  EXPECT_EQ(call(pc.machine, 0x4000, out.ax, 16, 0xFFF8, 0xF000).ax, 16);
  EXPECT_FALSE(call(pc.machine, 0x3E00, out.ax).carry);
  EXPECT_EQ(pc.files.contents("OUT"), bytes_of("0123456789ABCDEF"));
}

// 60h: the full name of a name at segment:0 into the 128 bytes at
// segment:200h; the full name, or "error N".
std::string full_name_on(Machine& machine, uint16_t segment, std::string_view name) {
  constexpr uint16_t full = 0x200;
  put_text(machine.memory, segment, 0, name);
  Registers regs;
  regs.ax = 0x6000;
  regs.ds = segment;
  regs.si = 0;
  regs.es = segment;
  regs.di = full;
  regs = int21(machine, regs);
  if (regs.carry) return "error " + std::to_string(regs.ax);
  std::string text;
  for (uint16_t at = full; at < full + 128 && machine.memory.read8(segment, at) != 0; ++at) {
    text.push_back(static_cast<char>(machine.memory.read8(segment, at)));
  }
  return text;
}

class FullName : public FileServices {
 protected:
  std::string full_name(std::string_view name) { return full_name_on(pc.machine, ds, name); }
};

TEST_F(FullName, IsTheSameForEverySpellingOfOneFile) {
  pc.files.add_file("pic.mac", {});
  pc.files.add_file("Sub/Deep/My Card.pic", {});
  for (const char* name : {"PIC.MAC", "pic.mac", ".\\PIC.MAC", "C:SUB\\..\\pic.mac", "\\PIC.MAC", "c:\\Pic.Mac"}) {
    EXPECT_EQ(full_name(name), "C:\\pic.mac") << name;
  }
  for (const char* name : {"SUB\\DEEP\\MY CARD.PIC", "sub/deep/my card.pic", "Sub\\.\\Deep\\My Card.pic"}) {
    EXPECT_EQ(full_name(name), "D:\\MYCARD~1.PIC") << name;
  }
  // Through the drive and the alias the full name gave.
  EXPECT_EQ(full_name("d:mycard~1.pic"), "D:\\MYCARD~1.PIC");
}

TEST_F(FullName, IsDistinctForNamesThatDifferOnlyInCase) {
  for (const char* path : {"p.mac", "P.MAC", "Sub/My Card.pic", "Sub/my card.pic"}) pc.files.add_file(path, {});
  EXPECT_EQ(full_name("p.mac"), "C:\\p.mac");
  EXPECT_EQ(full_name("P.MAC"), "C:\\P.MAC");
  EXPECT_EQ(full_name("SUB\\My Card.pic"), "D:\\MYCARD~1.PIC");
  EXPECT_EQ(full_name("SUB\\my card.pic"), "D:\\MYCARD~2.PIC");
}

TEST_F(FullName, OfAFileOnAGivenDriveUsesThatDrive) {
  pc.files.add_file("Out Dir/old.pic", {});
  Drive& out = *pc.machine.dos.drives.drive_for("Out Dir");
  EXPECT_EQ(full_name("D:OLD.PIC"), "D:\\old.pic");
  EXPECT_EQ(full_name("OUT DIR\\OLD.PIC"), "D:\\old.pic");
  EXPECT_EQ(out.real_folder, "/Out Dir");
}

TEST_F(FullName, OfAPathLongerThanTheBufferFitsIt) {
  std::string folder;
  for (int i = 0; i < 30; ++i) folder += std::string(9, static_cast<char>('a' + i % 26)) + "/";
  pc.files.add_file(folder + "x.pic", {});
  std::string dos_name = folder + "X.PIC";
  ASSERT_GT(dos_name.size(), 300u);
  EXPECT_EQ(full_name(dos_name), "D:\\x.pic");
}

// 60h and then 3Ch on a new name from no word of the command line: its
// folder is listed once, for the look-up (an alias needs no listing).
TEST_F(FullName, AndTheCreateOfANewNameListItsFolderOnce) {
  pc.files.add_file("old.pic", {});
  for (const auto& [name, expected] : {std::pair{"NEW.PIC", "C:\\NEW.PIC"}, {"NEWPICTURE.PIC", "C:\\NEWPIC~1.PIC"}}) {
    const int listings_before = pc.files.listing_count();
    EXPECT_EQ(full_name(name), expected);
    const Registers created = with_name(0x3C00, name);
    ASSERT_FALSE(created.carry);
    EXPECT_EQ(pc.files.listing_count() - listings_before, 1) << name;
  }
}

TEST_F(FullName, NeedsTheFolderButNotTheFile) {
  pc.files.add_directory("Sub");
  EXPECT_EQ(full_name("SUB\\New.Pic"), "D:\\New.Pic");
  EXPECT_EQ(full_name("NODIR\\NEW.PIC"), "error 3");
  EXPECT_EQ(full_name("E:NEW.PIC"), "error 3");
}

TEST_F(FullName, PastDriveZIsInvalidDrive) {
  for (int i = 0; i < 24; ++i) pc.files.add_file("F" + std::to_string(i) + "/A", {});
  for (int i = 0; i < 23; ++i) {
    EXPECT_EQ(full_name("F" + std::to_string(i) + "\\A"), std::string(1, static_cast<char>('D' + i)) + ":\\A");
  }
  EXPECT_EQ(full_name("F23\\A"), "error 15");
}

// A folder blind to case (FAT, or casefold on ext4): every spelling of a
// name reaches the one file, which keeps the spelling it was made with.
class CaseBlindFiles final : public ForwardingFileSystem {
 public:
  explicit CaseBlindFiles(FakeFileSystem& files)
      : ForwardingFileSystem(static_cast<HostFileSystem&>(files)), files_(files) {}
  HostResult<std::unique_ptr<HostFile>> open(const std::string& path, Access access) override {
    return ForwardingFileSystem::open(stored(path), access);
  }
  HostResult<std::unique_ptr<HostFile>> create(const std::string& path) override {
    return ForwardingFileSystem::create(stored(path));
  }
  HostResult<bool> remove(const std::string& path) override { return ForwardingFileSystem::remove(stored(path)); }
  PathStatus status(const std::string& path) override { return ForwardingFileSystem::status(stored(path)); }

 private:
  std::string stored(const std::string& path) const {
    for (const std::string& file : files_.file_paths()) {
      if (same_but_case(file, path)) return file;
    }
    return path;
  }
  FakeFileSystem& files_;
};

// A hard link reaches one file by two names.
class HardLinkedFiles final : public ForwardingFileSystem {
 public:
  using ForwardingFileSystem::ForwardingFileSystem;
  PathStatus status(const std::string& path) override {
    return ForwardingFileSystem::status(path.ends_with("link.pic") ? "picture.pic" : path);
  }
};

// A machine over other host files than the test PC's own.
struct MachineOver {
  MachineOver(TestPc& pc, HostFileSystem& files)
      : machine(MachineConfig{}, Devices{files, pc.input, pc.output, pc.error, pc.display, pc.keyboard}) {}
  Machine machine;
  static constexpr uint16_t segment = 0x1000;
  std::string full_name(std::string_view name) { return full_name_on(machine, segment, name); }
};

// So on a folder blind to case, "korvan 0 SAME.PIC same" beside same.pic
// asks for the full names of SAME.PIC (the source word) and same.pic, which
// are one file and get one name; and so do a file's hard links.
TEST(FullNameOfOneFile, IsOneForEveryNameThatReachesIt) {
  TestPc pc;
  pc.files.add_file("same.pic", {});
  pc.files.add_file("picture.pic", {});
  pc.files.add_file("Sub/link.pic", {});
  CaseBlindFiles blind(pc.files);
  MachineOver on_blind(pc, blind);
  on_blind.machine.dos.typed_words = {{"0", "0"}, {"SAME.PIC", "SAME.PIC"}, {"same", "same"}};
  const std::string source = on_blind.full_name("same.pic");
  EXPECT_EQ(source, "C:\\SAME.PIC");
  for (const char* name : {"Same.Pic", "c:\\same.pic"}) EXPECT_EQ(on_blind.full_name(name), source) << name;

  HardLinkedFiles linked(pc.files);
  MachineOver on_linked(pc, linked);
  EXPECT_EQ(on_linked.full_name("PICTURE.PIC"), "C:\\picture.pic");
  EXPECT_EQ(on_linked.full_name("sub\\link.pic"), "C:\\picture.pic");
}

struct ErrnoCase {
  int host_errno;
  DosError error;
};

TEST(ErrnoTable, MapsHostErrorsToDosCodes) {
  for (const ErrnoCase& c :
       {ErrnoCase{ENOENT, DosError::file_not_found}, ErrnoCase{ENOTDIR, DosError::path_not_found},
        ErrnoCase{EMFILE, DosError::too_many_open_files}, ErrnoCase{ENFILE, DosError::too_many_open_files},
        ErrnoCase{EACCES, DosError::access_denied}, ErrnoCase{EPERM, DosError::access_denied},
        ErrnoCase{EISDIR, DosError::access_denied}, ErrnoCase{EROFS, DosError::write_protect},
        ErrnoCase{EBADF, DosError::invalid_handle}, ErrnoCase{EIO, DosError::general_failure},
        ErrnoCase{EXDEV, DosError::access_denied}}) {
    EXPECT_EQ(dos_error_from_errno(c.host_errno), c.error) << "errno " << c.host_errno;
  }
}

}  // namespace
}  // namespace pc::testing
