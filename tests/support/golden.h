// Expected outputs kept as files beside the inputs that give them (tests/data): a regression case
// is an input and its expected output. With TARNWICK_UPDATE_GOLDEN=1 in the environment the
// tests write what they got instead of comparing, to be read and committed.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/recorded_session.h"

namespace tarn::test {

bool updatingGolden();

// Compares actual with the expected file, or (updating) writes it there.
void expectGolden(const std::filesystem::path& expected, const std::string& actual);

// Runs check on each session recorded in folder (NAME.rec), in name order and under its name;
// fails when there is none, or one cannot be read.
void forEachRecordedSession(const std::filesystem::path& folder,
                            const std::function<void(const RecordedSession& session)>& check);

// The expected output beside a recorded session: NAME.rec's NAME with extension (".rounds").
std::filesystem::path besideSession(const RecordedSession& session, const std::string& extension);

}  // namespace tarn::test
