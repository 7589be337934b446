// Expected outputs kept as files beside the inputs that give them (tests/data): a regression case
// is an input and its expected output. With TARNWICK_UPDATE_GOLDEN=1 in the environment the
// tests write what they got instead of comparing, to be read and committed.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tarn::test {

bool updatingGolden();

// Compares actual with the expected file, or (updating) writes it there.
void expectGolden(const std::filesystem::path& expected, const std::string& actual);

// The files of folder whose names end in extension (".rec"), in name order.
std::vector<std::filesystem::path> goldenCases(const std::filesystem::path& folder,
                                               std::string_view extension);

}  // namespace tarn::test
