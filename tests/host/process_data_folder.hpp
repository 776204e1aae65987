#pragma once

#include <filesystem>
#include <optional>

// The program resolves its data folder once per process, at its first use, and the engines
// keep their files there. So that a test running the engines finds the folder wherever it
// runs in the order, this binary resolves it before its first test, in a scratch folder of
// its own that also stands in for the home folder (so no real folder is ever moved).
namespace kelvaro::app {

// The process's data folder with nothing left in it from an earlier test; nothing when the
// folder was resolved elsewhere, which is then never touched.
std::optional<std::filesystem::path> empty_data_folder();

}  // namespace kelvaro::app
