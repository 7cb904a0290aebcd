#include "app/results/run_records.h"

namespace kestrel::results {

struct FileRecords::Held {};

FileRecords::FileRecords(const InputFile&, std::vector<std::string>&) : held_(std::make_unique<Held>()) {}
FileRecords::~FileRecords() = default;
FileRecords::FileRecords(FileRecords&&) noexcept = default;
FileRecords& FileRecords::operator=(FileRecords&&) noexcept = default;

const RunRecord* FileRecords::Of(const ResultsBlock&) const { return nullptr; }

std::string RunCommit(const RunRecord*) { return ""; }
std::string RunNarrowing(const RunRecord*) { return ""; }
const std::string* RunFingerprint(const RunRecord*, const std::string&) { return nullptr; }

std::string RunDescription(const RunRecord*) { return "no record"; }

}  // namespace kestrel::results
