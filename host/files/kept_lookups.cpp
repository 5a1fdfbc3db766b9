#include "host/files/kept_lookups.h"

#include <algorithm>

#include "host/files/paths.h"

namespace host {

namespace {

// A run asks of a few names; a program that asks of many keeps the latest.
constexpr std::size_t most_kept = 8;

// The answer kept for path, or the host's (ask(), which may keep others
// first), kept from now on.
template <class Value, class Ask>
Value kept(std::vector<std::pair<std::string, Value>>& answers, const std::string& path, Ask ask) {
  const auto found =
      std::find_if(answers.begin(), answers.end(), [&](const auto& answer) { return answer.first == path; });
  if (found != answers.end()) return found->second;
  Value answer = ask();
  if (answers.size() >= most_kept) answers.erase(answers.begin());
  return answers.emplace_back(path, std::move(answer)).second;
}

// A file being created: its name changes the folder when it is closed.
class CreatedFile final : public pc::HostFile {
 public:
  CreatedFile(std::unique_ptr<pc::HostFile> file, KeptLookups& lookups) : file_(std::move(file)), lookups_(lookups) {}

  pc::HostResult<std::size_t> read(std::span<uint8_t> buffer) override { return file_->read(buffer); }
  pc::HostResult<std::size_t> write(std::span<const uint8_t> data) override { return file_->write(data); }
  pc::HostResult<uint64_t> seek(int64_t offset, pc::SeekOrigin origin) override { return file_->seek(offset, origin); }
  int close() override {
    lookups_.forget();
    return file_->close();
  }
  bool takes_name_at_close() const override { return file_->takes_name_at_close(); }

 private:
  std::unique_ptr<pc::HostFile> file_;
  KeptLookups& lookups_;
};

}  // namespace

pc::HostResult<std::unique_ptr<pc::HostFile>> KeptLookups::create(const std::string& path) {
  forget();
  auto made = ForwardingFileSystem::create(path);
  if (made.ok()) made.value = std::make_unique<CreatedFile>(std::move(made.value), *this);
  return made;
}

pc::HostResult<bool> KeptLookups::remove(const std::string& path) {
  forget();
  return ForwardingFileSystem::remove(path);
}

pc::PathStatus KeptLookups::status(const std::string& path) {
  return kept(statuses_, path, [&] { return ForwardingFileSystem::status(path); });
}

// A name that is no link is where its folder really is (".", ".." and a
// path ending in a separator name no file in it).
pc::HostResult<std::string> KeptLookups::real_path(const std::string& path) {
  return kept(real_paths_, path, [&]() -> pc::HostResult<std::string> {
    if (names_a_folder_itself(path)) return ForwardingFileSystem::real_path(path);
    const pc::PathStatus found = status(path);
    if (found.kind == pc::EntryKind::missing || found.link) return ForwardingFileSystem::real_path(path);
    auto real = real_path(folder_of(path));
    if (!real.ok()) return real;
    if (real.value != "/") real.value += '/';
    real.value += name_of(path);
    return real;
  });
}

}  // namespace host
