// The file layer: mode strings, opening and creating, text and binary
// transfers, seeks, closes and DOS's error codes in file_error.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

#include "pc/dos/errors.h"
#include "tests/runtime/stand_in.h"

namespace korvan::testing {
namespace {

using pc::testing::bytes_of;
using pc::testing::TestPc;

// Planted in file_error before a call. Finding it again afterwards shows that the call stored
// nothing there; finding 0 shows that the call cleared the word.
constexpr uint16_t sentinel_error = 0x7777;

// Runs body as the main operation on a machine holding old.txt ("hello").
struct FileMachine {
  TestPc pc;
  FileMachine() { pc.files.add_file("old.txt", bytes_of("hello")); }
  void run(const MainBody& body) { run_korvan(pc, body); }
};

// All 256 byte values are tried, so the edges count too: 'A' (41h) must become 61h, while '@'
// (40h), '[' (5Bh) and everything from 80h up must come back unchanged.
TEST(LowerCase, FoldsOnlyTheCapitalsAToZ) {
  for (int c = 0; c < 256; ++c) {
    const auto expected = static_cast<uint8_t>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    EXPECT_EQ(lower_case(static_cast<uint8_t>(c)), expected) << "character " << c;
  }
}

class RefusedModeString : public ::testing::TestWithParam<const char*> {};

// Each mode is tried on a file that exists and on one that does not. A refusal must neither empty
// old.txt nor create new.txt, and file_error must keep the planted value.
TEST_P(RefusedModeString, YieldsZeroWithoutADosCall) {
  FileMachine machine;
  int32_t handle = -1;
  uint16_t error = 0;
  machine.run([&](Cpu& cpu, uint16_t, NearPtr) {
    set_data_word(cpu, layout::file_error, sentinel_error);
    handle = open_file(cpu, put_text(cpu, "old.txt"), put_text(cpu, GetParam()));
    error = file_error(cpu);
    // The second attempt runs only when the first was refused. Otherwise the nonzero handle is
    // kept, so that the check for 0 after the run fails.
    handle = handle == 0 ? open_file(cpu, put_text(cpu, "new.txt"), put_text(cpu, GetParam())) : handle;
  });
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(error, sentinel_error);
  EXPECT_EQ(machine.pc.files.contents("old.txt"), bytes_of("hello"));
  EXPECT_FALSE(machine.pc.files.has_file("new.txt"));
}

// Some of these fail on the first letter ("b", "t", the empty string). Others begin well and fail
// on a later one: "w+" and "wx" on the second, "rb+" on the third.
INSTANTIATE_TEST_SUITE_P(Modes, RefusedModeString, ::testing::Values("", "b", "B", "w+", "rb+", "r+", "wx", "t"));

struct ModeCase {
  const char* name;
  const char* mode;
  bool existing;                         // open old.txt ("hello"), else new.txt (missing)
  std::optional<HandleMode> mode_entry;  // the table entry; none: nothing opened
  std::optional<std::string> contents;   // the file afterwards; none: it does not exist
  // Compared only when mode_entry holds a value. The default of 0 fits every case except appending
  // to old.txt, where the five bytes of "hello" put the handle at 5.
  int32_t position = 0;                  // where the handle stands
  uint16_t error = 0;                    // file_error afterwards
};

class ModeString : public ::testing::TestWithParam<ModeCase> {};

// The lambda gathers what open_file did while the program runs: the handle, file_error, the table
// entry and the position. The expectations follow once the run is over, when the file's contents
// can be judged as well.
TEST_P(ModeString, OpensCreatesOrAppendsByItsFirstLetter) {
  const ModeCase& c = GetParam();
  FileMachine machine;
  const std::string name = c.existing ? "old.txt" : "new.txt";
  int32_t handle = 0;
  HandleMode entry = HandleMode::closed;
  int32_t position = -1;
  uint16_t error = sentinel_error;
  machine.run([&](Cpu& cpu, uint16_t, NearPtr) {
    handle = open_file(cpu, put_text(cpu, name), put_text(cpu, c.mode));
    // Read before the seek and the close below, because those calls report through the same word.
    error = file_error(cpu);
    // This leaves only the lambda. The entry and the position keep their starting values, and
    // neither is compared when the case expects no handle.
    if (handle == 0) return;
    entry = handle_mode(cpu, static_cast<uint16_t>(handle));
    // Moving by 0 from origin 1, the current position, changes nothing and returns where the
    // handle stands: 0 after "r", 5 after "a" on "hello".
    position = seek_file(cpu, static_cast<uint16_t>(handle), 0, 1);
    close_file(cpu, static_cast<uint16_t>(handle));
  });
  if (c.mode_entry) {
    // DOS gives out the lowest free handle, and 0 to 4 belong to the standard devices, so the
    // first file opened gets 5.
    EXPECT_EQ(handle, 5);
    EXPECT_EQ(entry, *c.mode_entry);
    EXPECT_EQ(position, c.position);
  } else {
    EXPECT_EQ(handle, 0);
  }
  EXPECT_EQ(error, c.error);
  // Checked for refused opens too: a failed "rb" or "rw" on new.txt must not leave an empty file
  // behind.
  EXPECT_EQ(machine.pc.files.has_file(name), c.contents.has_value());
  if (c.contents) {
    EXPECT_EQ(machine.pc.files.contents(name), bytes_of(*c.contents));
  }
}

constexpr auto text = HandleMode::text;
constexpr auto binary = HandleMode::binary;
constexpr uint16_t not_found = static_cast<uint16_t>(pc::DosError::file_not_found);

// The first letter decides what happens to the file. "rw" acts as "r", so it keeps the contents
// and fails on a missing file; "wr" acts as "w" and empties the file. A "b" in second place
// selects the binary entry. Cases that leave out the position and the error expect 0 for both.
INSTANTIATE_TEST_SUITE_P(
    Modes, ModeString,
    ::testing::Values(ModeCase{"ReadOpensAnExistingFileInText", "r", true, text, "hello"},
                      ModeCase{"CapitalsActAsSmallLetters", "RB", true, binary, "hello"},
                      ModeCase{"WriteBinaryEmptiesAnExistingFile", "wb", true, binary, ""},
                      ModeCase{"AppendStandsAtTheEndOfAnExistingFile", "a", true, text, "hello", 5},
                      ModeCase{"AppendBinaryToo", "ab", true, binary, "hello", 5},
                      ModeCase{"ReadWriteOpensAndKeeps", "rw", true, text, "hello"},
                      ModeCase{"WriteReadCreates", "wr", true, text, ""},
                      ModeCase{"ReadOfAMissingFileLeavesFileNotFound", "rb", false, std::nullopt, std::nullopt, 0,
                               not_found},
                      ModeCase{"ReadWriteNeverCreates", "rw", false, std::nullopt, std::nullopt, 0, not_found},
                      ModeCase{"WriteCreatesAMissingFile", "w", false, text, ""},
                      ModeCase{"AppendCreatesAMissingFile", "a", false, text, ""}),
    case_name<ModeCase>);

// Reads the file through a text-mode handle: each count in turn, the bytes
// stored by each read.
std::vector<std::vector<uint8_t>> text_reads(const std::string& contents, const std::vector<uint16_t>& counts,
                                             std::vector<int32_t>& results) {
  TestPc pc;
  pc.files.add_file("in.txt", bytes_of(contents));
  std::vector<std::vector<uint8_t>> stored;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    // Opened with "r", so that the handle's table entry is text and read_file takes its
    // translating path.
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "in.txt"), put_text(cpu, "r")));
    for (const uint16_t count : counts) {
      // Every read gets a new cleared buffer, so bytes left by one read cannot pass for the result
      // of the next. A count must not exceed the 16 bytes allocated here.
      const NearPtr buffer = near_alloc(cpu, 16);
      const int32_t result = read_file(cpu, handle, buffer, count);
      results.push_back(result);
      // A failed read returns -1, which would turn into a count of 65535 when cast, so it is
      // recorded as no bytes.
      stored.push_back(bytes_at(cpu, buffer, static_cast<uint16_t>(result < 0 ? 0 : result)));
    }
  });
  return stored;
}

// The file holds five bytes, A, B, CR, LF and C. The CR is dropped, and the result of 4 counts the
// bytes stored, not those taken from the file.
TEST(TextRead, DropsCarriageReturnsAndKeepsLineFeeds) {
  std::vector<int32_t> results;
  const auto stored = text_reads("AB\r\nC", {10}, results);
  EXPECT_EQ(results, (std::vector<int32_t>{4}));
  EXPECT_EQ(stored[0], bytes_of("AB\nC"));
}

// The first read stores "A", meets 1Ah and stops with a result of 1, although 10 bytes were asked
// for. The 1Ah has been consumed by then, so the second read starts at "B" and returns 2.
TEST(TextRead, EndsAtCtrlZAndTheNextReadGoesOnAfterIt) {
  std::vector<int32_t> results;
  // The literal is split because a hex escape takes in every hex digit that follows it: "\x1ABC"
  // would be read as one oversized character.
  const auto stored = text_reads(
      "A\x1A"
      "BC",
      {10, 10}, results);
  EXPECT_EQ(results, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(stored[0], bytes_of("A"));
  EXPECT_EQ(stored[1], bytes_of("BC"));
}

// The read counts one byte, yet the byte behind it holds the 1Ah. Two bytes are therefore fetched
// from the buffer, one more than the result covers.
TEST(TextRead, LeavesCtrlZUncountedInTheBuffer) {
  TestPc pc;
  pc.files.add_file("in.txt", bytes_of("A\x1A"));
  std::vector<uint8_t> buffer;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "in.txt"), put_text(cpu, "r")));
    // near_alloc clears the four bytes, so a 1Ah in the second one can only have come from the
    // read.
    const NearPtr at = near_alloc(cpu, 4);
    read_file(cpu, handle, at, 4);
    buffer = bytes_at(cpu, at, 2);
  });
  EXPECT_EQ(buffer, bytes_of("A\x1A"));
}

// The count of 2 is met with "ab". The next read takes the rest, c, CR, LF, d and e, and stores
// four of those five bytes. The third is at the end of the file and returns 0, which is how a
// caller tells the end from a failure (-1).
TEST(TextRead, StopsAtTheCountAndAtTheEndOfTheFile) {
  std::vector<int32_t> results;
  const auto stored = text_reads("abc\r\nde", {2, 10, 10}, results);
  EXPECT_EQ(results, (std::vector<int32_t>{2, 4, 0}));
  EXPECT_EQ(stored[0], bytes_of("ab"));
  EXPECT_EQ(stored[1], bytes_of("c\nde"));
}

// Writes the bytes through a handle opened with the mode; the file afterwards.
std::vector<uint8_t> written(const char* mode, const std::string& bytes, int32_t& result) {
  // Each call starts a new machine without out.txt, so the mode has to be one that creates the
  // file, and nothing carries over from an earlier call.
  TestPc pc;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "out.txt"), put_text(cpu, mode)));
    const NearPtr buffer = put_text(cpu, bytes);
    // The count passed is that of the source bytes; in text mode the file may end up longer.
    result = write_file(cpu, handle, buffer, static_cast<uint16_t>(bytes.size()));
  });
  return pc.files.contents("out.txt");
}

// "A\nB" is three source bytes and four in the file; "\n\n" is two and four. The result follows
// the source, so a caller can compare it with the count it passed.
TEST(TextWrite, PutsACarriageReturnBeforeEachLineFeedAndCountsSourceBytes) {
  int32_t result = 0;
  EXPECT_EQ(written("w", "A\nB", result), bytes_of("A\r\nB"));
  EXPECT_EQ(result, 3);
  EXPECT_EQ(written("w", "\n\n", result), bytes_of("\r\n\r\n"));
  EXPECT_EQ(result, 2);
}

// The same kind of input through a binary handle: the line feed gains no CR, and the lone CR and
// the 1Ah go out like other bytes.
TEST(BinaryWrite, WritesTheBytesAsTheyAre) {
  int32_t result = 0;
  EXPECT_EQ(written("wb", "A\nB\r\x1A", result), bytes_of("A\nB\r\x1A"));
  EXPECT_EQ(result, 5);
}

// What a text-mode write left behind, gathered while the program was still running.
struct FaultyWrite {
  int32_t result = 0;
  uint16_t error = 0;
  std::vector<uint8_t> contents;
};

// A text-mode write of "ab\ncd" after the fault is set.
FaultyWrite text_write_with(const std::function<void(pc::testing::FileFaults&)>& fault) {
  TestPc pc;
  FaultyWrite seen;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "out.txt"), put_text(cpu, "w")));
    // Planted after open_file, which reports its own outcome in the same word. From here on only
    // write_file can change it.
    set_data_word(cpu, layout::file_error, sentinel_error);
    // The fault is set once the file is open, so that it strikes the write and not the opening.
    fault(pc.files.faults);
    seen.result = write_file(cpu, handle, put_text(cpu, "ab\ncd"), 5);
    seen.error = file_error(cpu);
    // What reached the file, while it is open: a file whose write failed
    // never takes its name.
    seen.contents = pc.files.contents("out.txt");
  });
  return seen;
}

// The very first byte fails, so the number of finished source bytes is 0. A caller sees 0 here and
// not -1, and has to notice the shortfall by the count, since file_error tells it nothing.
TEST(TextWrite, ADosErrorEndsTheLoopAndLeavesFileErrorAlone) {
  const FaultyWrite seen = text_write_with([](pc::testing::FileFaults& faults) { faults.write_error = EIO; });
  EXPECT_EQ(seen.result, 0);
  EXPECT_EQ(seen.error, sentinel_error);
  EXPECT_TRUE(seen.contents.empty());
}

TEST(TextWrite, DoesNotExamineTheCountDosReportsForEachByte) {
  // A full disk is a short write, not a DOS error: every source byte counts as
  // finished.
  const FaultyWrite seen = text_write_with([](pc::testing::FileFaults& faults) { faults.disk_free_bytes = 3; });
  EXPECT_EQ(seen.result, 5);
  EXPECT_EQ(seen.error, sentinel_error);
  // In text mode "ab\ncd" needs six bytes. The three free ones take a, b and the CR; the line
  // feed, c and d are lost, although the result above is the full 5.
  EXPECT_EQ(seen.contents, bytes_of("ab\r"));
}

TEST(Transfers, OfZeroBytesReturnZeroAndClearFileError) {
  FileMachine machine;
  std::vector<int32_t> results;
  std::vector<uint16_t> errors;
  machine.run([&](Cpu& cpu, uint16_t, NearPtr) {
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "old.txt"), put_text(cpu, "rb")));
    const NearPtr buffer = near_alloc(cpu, 4);
    const Segment far_buffer = far_alloc(cpu, 1);
    // The calls are wrapped in lambdas so that each one runs inside the loop, after file_error has
    // been given the planted value again.
    const std::array<std::function<int32_t()>, 3> transfers{[&] { return read_file(cpu, handle, buffer, 0); },
                                                            [&] { return write_file(cpu, handle, buffer, 0); },
                                                            [&] { return read_far(cpu, handle, far_buffer, 0, 0); }};
    for (const auto& transfer : transfers) {
      set_data_word(cpu, layout::file_error, sentinel_error);
      results.push_back(transfer());
      errors.push_back(file_error(cpu));
    }
  });
  EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0}));
  EXPECT_EQ(errors, (std::vector<uint16_t>{0, 0, 0}));
}

// Handle 7 lies inside the table but was not opened, and 16 lies beyond its last entry, 15. Both
// give -1, and file_error keeps its value, so after such a refusal it does not explain the
// failure.
TEST(Transfers, OnAClosedHandleAreRefusedWithoutADosCall) {
  FileMachine machine;
  std::vector<int32_t> results;
  uint16_t error = 0;
  machine.run([&](Cpu& cpu, uint16_t, NearPtr) {
    set_data_word(cpu, layout::file_error, sentinel_error);
    const NearPtr buffer = near_alloc(cpu, 4);
    results = {read_file(cpu, 7, buffer, 4), write_file(cpu, 7, buffer, 4), close_file(cpu, 7), close_file(cpu, 16)};
    error = file_error(cpu);
  });
  EXPECT_EQ(results, (std::vector<int32_t>{-1, -1, -1, -1}));
  EXPECT_EQ(error, sentinel_error);
}

TEST(Transfers, ReportDosFailuresWithTheCodeInFileError) {
  FileMachine machine;
  std::vector<int32_t> results;
  std::vector<uint16_t> errors;
  machine.run([&](Cpu& cpu, uint16_t, NearPtr) {
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "old.txt"), put_text(cpu, "rb")));
    // The faults are set after the file has been opened, so every call below starts with a valid
    // handle.
    machine.pc.files.faults.read_error = EIO;
    machine.pc.files.faults.seek_error = EIO;
    machine.pc.files.faults.close_error = EIO;
    const NearPtr buffer = near_alloc(cpu, 4);
    // close_file has to come last. It clears the handle's entry even when DOS fails, and a later
    // call on the handle would be refused without reaching DOS.
    const std::array<std::function<int32_t()>, 4> calls{
        [&] { return read_file(cpu, handle, buffer, 4); }, [&] { return read_far(cpu, handle, cpu.ds, buffer, 4); },
        [&] { return seek_file(cpu, handle, 0, 0); }, [&] { return close_file(cpu, handle); }};
    for (const auto& call : calls) {
      results.push_back(call());
      errors.push_back(file_error(cpu));
    }
  });
  const auto code = static_cast<uint16_t>(pc::dos_error_from_errno(EIO));
  // Without this check a code of 0 would let the comparison below pass on a file_error that had
  // merely been cleared.
  EXPECT_NE(code, 0);
  EXPECT_EQ(results, (std::vector<int32_t>{-1, -1, -1, -1}));
  EXPECT_EQ(errors, (std::vector<uint16_t>{code, code, code, code}));
}

// Eight bytes are asked for and five are there, so the first read returns 5 and the second 0. A
// short count is no error.
TEST(BinaryRead, IsOneRequestThatComesUpShortAtTheEnd) {
  FileMachine machine;
  std::vector<int32_t> results;
  std::vector<uint8_t> stored;
  machine.run([&](Cpu& cpu, uint16_t, NearPtr) {
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "old.txt"), put_text(cpu, "rb")));
    const NearPtr buffer = near_alloc(cpu, 8);
    // The elements of a braced list are evaluated from left to right, so the first read is sure to
    // happen before the second.
    results = {read_file(cpu, handle, buffer, 8), read_file(cpu, handle, buffer, 8)};
    stored = bytes_at(cpu, buffer, 5);
  });
  EXPECT_EQ(results, (std::vector<int32_t>{5, 0}));
  EXPECT_EQ(stored, bytes_of("hello"));
}

// The host giving a byte a read changes nothing: each read is still one
// request of DOS, which comes back with the count.
TEST(BinaryRead, IsOneRequestOverShortHostReads) {
  TestPc pc;
  pc.files.add_file("in.mac", bytes_of("abcdefghijklmnopqrstuvwxyz"));
  // The host hands over one byte at a time, so the 26 letters need at least 26 host reads behind
  // the two calls.
  pc.files.faults.read_bytes_at_most = 1;
  std::vector<int32_t> results;
  std::vector<uint8_t> near_bytes;
  std::vector<uint8_t> far_bytes;
  std::vector<pc::BusEvent> trace;
  pc.machine.trace = &trace;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "in.mac"), put_text(cpu, "rb")));
    const NearPtr buffer = near_alloc(cpu, 10);
    const Segment far = far_alloc(cpu, 1);
    // Drops the events of start-up, the opening and the allocations, so that only those from the
    // two reads onwards are counted.
    trace.clear();
    // The near read takes 10 of the 26 letters. The far read asks for 20 and gets the 16 that are
    // left.
    results = {read_file(cpu, handle, buffer, 10), read_far(cpu, handle, far, 0, 20)};
    near_bytes = bytes_at(cpu, buffer, 10);
    // bytes_at looks only in the data segment, so the far buffer is read straight from memory by
    // its own segment.
    const auto bytes = cpu.door.memory.bytes(far, 0, 16);
    far_bytes.assign(bytes.begin(), bytes.end());
  });
  EXPECT_EQ(results, (std::vector<int32_t>{10, 16}));
  EXPECT_EQ(near_bytes, bytes_of("abcdefghij"));
  EXPECT_EQ(far_bytes, bytes_of("klmnopqrstuvwxyz"));
  const auto reads = std::count_if(trace.begin(), trace.end(), [](const pc::BusEvent& event) {
    // The high byte of the event's value is the function number, as DOS takes it in AH; the shift
    // is done before the comparison.
    return event.kind == pc::BusEvent::Kind::interrupt && event.value >> 8 == pc::dos_function::read_file;
  });
  EXPECT_EQ(reads, 2);
}

// The handle was opened with "r", yet the CR and the 1Ah arrive and all six bytes are counted:
// read_far does not translate. The offset of 3 shows that the buffer need not begin at the start
// of its segment.
TEST(ReadFar, ReadsIntoABufferOutsideTheDataSegmentWhateverTheTableSays) {
  TestPc pc;
  pc.files.add_file("in.txt", bytes_of("a\r\nb\x1A"
                                       "c"));
  int32_t result = 0;
  std::vector<uint8_t> stored;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "in.txt"), put_text(cpu, "r")));
    const Segment buffer = far_alloc(cpu, 1);
    result = read_far(cpu, handle, buffer, 3, 10);
    const auto bytes = cpu.door.memory.bytes(buffer, 3, 6);
    stored.assign(bytes.begin(), bytes.end());
  });
  EXPECT_EQ(result, 6);
  EXPECT_EQ(stored, bytes_of("a\r\nb\x1A"
                             "c"));
}

TEST(SeekFile, ReturnsThePositionFromTheStartForEachOrigin) {
  FileMachine machine;
  std::vector<int32_t> results;
  machine.run([&](Cpu& cpu, uint16_t, NearPtr) {
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "old.txt"), put_text(cpu, "rb")));
    // The seeks build on each other: 3 from the start, 1 further on gives 4, and 2 back from the
    // end at 5 gives 3. The last goes far past the end, which is allowed, and needs more than 16
    // bits for its result.
    results = {seek_file(cpu, handle, 3, 0), seek_file(cpu, handle, 1, 1), seek_file(cpu, handle, -2, 2),
               seek_file(cpu, handle, 0x12345, 0)};
  });
  EXPECT_EQ(results, (std::vector<int32_t>{3, 4, 3, 0x12345}));
}

// The third result is the table entry and not a return value: 0 is the number of
// HandleMode::closed. That entry is what lets the second close be refused before DOS is asked.
TEST(CloseFile, ClosingTwiceFailsTheSecondTimeWithoutADosCall) {
  FileMachine machine;
  std::vector<int32_t> results;
  uint16_t error = 0;
  machine.run([&](Cpu& cpu, uint16_t, NearPtr) {
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "old.txt"), put_text(cpu, "r")));
    results.push_back(close_file(cpu, handle));
    set_data_word(cpu, layout::file_error, sentinel_error);
    results.push_back(close_file(cpu, handle));
    error = file_error(cpu);
    results.push_back(static_cast<int32_t>(handle_mode(cpu, handle)));
  });
  EXPECT_EQ(results, (std::vector<int32_t>{0, -1, 0}));
  EXPECT_EQ(error, sentinel_error);
  EXPECT_EQ(machine.pc.files.open_count(), 0);
}

// The result is -1, but the entry is closed all the same, so the handle counts as gone and cannot
// be closed a second time.
TEST(CloseFile, ClearsTheEntryEvenWhenDosFailsToClose) {
  FileMachine machine;
  int32_t result = 0;
  // Starts as something other than closed, so that the expected value has to come from the table.
  HandleMode entry = HandleMode::text;
  machine.run([&](Cpu& cpu, uint16_t, NearPtr) {
    const auto handle = static_cast<uint16_t>(open_file(cpu, put_text(cpu, "old.txt"), put_text(cpu, "r")));
    machine.pc.files.faults.close_error = EIO;
    result = close_file(cpu, handle);
    entry = handle_mode(cpu, handle);
  });
  EXPECT_EQ(result, -1);
  EXPECT_EQ(entry, HandleMode::closed);
}

TEST(CloseAllFiles, ClosesHandles5To15AndNever0To4) {
  TestPc pc;
  for (int i = 0; i < 12; ++i) pc.files.add_file("f" + std::to_string(i), bytes_of("x"));
  std::vector<uint8_t> modes;
  int open_after = -1;
  bool devices_open = false;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    // Eleven files take handles 5 to 15 and so fill the table to its last entry.
    for (int i = 0; i < 11; ++i) open_file(cpu, put_text(cpu, "f" + std::to_string(i)), put_text(cpu, "rb"));
    // Gives a device handle a text entry, so that the expected bytes show it surviving: the fourth
    // stays 2, the number of HandleMode::text, while entries 5 to 15 drop to 0.
    set_handle_mode(cpu, 3, HandleMode::text);
    close_all_files(cpu);
    modes = bytes_at(cpu, layout::handle_modes, 16);
    // Counted while the program is still running, so that the closing is the work of
    // close_all_files and not of the program's end.
    open_after = pc.files.open_count();
    devices_open = true;
    for (int handle = 0; handle < 5; ++handle) devices_open = devices_open && machine_of(cpu).dos.handles[handle].file;
  });
  EXPECT_EQ(modes, (std::vector<uint8_t>{2, 2, 2, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(open_after, 0);
  EXPECT_TRUE(devices_open);
}

// Eleven opens use up handles 5 to 15, so out.txt gets 16, one past the table. It was opened with
// "w", yet "a\nb" is written without a CR, because there is no entry to say text.
TEST(HandlesAbove15, HaveNoEntryAndTransferAsBinary) {
  TestPc pc;
  for (int i = 0; i < 11; ++i) pc.files.add_file("f" + std::to_string(i), bytes_of("x"));
  int32_t handle = 0;
  int32_t result = 0;
  std::vector<uint8_t> modes;
  run_korvan(pc, [&](Cpu& cpu, uint16_t, NearPtr) {
    for (int i = 0; i < 11; ++i) open_file(cpu, put_text(cpu, "f" + std::to_string(i)), put_text(cpu, "r"));
    // Seventeen bytes: the 16 entries and the byte behind them, which an unchecked store for
    // handle 16 would overwrite.
    modes = bytes_at(cpu, layout::handle_modes, 17);
    handle = open_file(cpu, put_text(cpu, "out.txt"), put_text(cpu, "w"));
    result = write_file(cpu, static_cast<uint16_t>(handle), put_text(cpu, "a\nb"), 3);
    EXPECT_EQ(bytes_at(cpu, layout::handle_modes, 17),
              modes);  // the byte after the table untouched
  });
  EXPECT_EQ(handle, 16);
  EXPECT_EQ(result, 3);
  EXPECT_EQ(pc.files.contents("out.txt"), bytes_of("a\nb"));
}

// The capitals in the first name still find old.txt and delete it, which leaves 0 in file_error.
// The second call then meets a missing file and returns -1 with the code for it.
TEST(DeleteFile, RemovesTheFileOrReportsWhyNot) {
  FileMachine machine;
  std::vector<int32_t> results;
  std::vector<uint16_t> errors;
  machine.run([&](Cpu& cpu, uint16_t, NearPtr) {
    for (const char* name : {"OLD.TXT", "old.txt"}) {
      results.push_back(delete_file(cpu, put_text(cpu, name)));
      errors.push_back(file_error(cpu));
    }
  });
  EXPECT_EQ(results, (std::vector<int32_t>{0, -1}));
  EXPECT_EQ(errors, (std::vector<uint16_t>{0, not_found}));
  EXPECT_FALSE(machine.pc.files.has_file("old.txt"));
}

}  // namespace
}  // namespace korvan::testing
