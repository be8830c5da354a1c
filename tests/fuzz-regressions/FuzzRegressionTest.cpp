// Every input kept from fuzzing (tests/fuzz-regressions/TARGET/) and every seed
// (fuzz/seeds/TARGET/) goes once more through its fuzz target's entry point. An
// entry point aborts on a failed check; a sanitized build reports the rest.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <vector>

extern "C" int FuzzNewickOneInput(const uint8_t* data, size_t size);
extern "C" int FuzzBatchOneInput(const uint8_t* data, size_t size);
extern "C" int FuzzConvertOneInput(const uint8_t* data, size_t size);
extern "C" int FuzzModelsOneInput(const uint8_t* data, size_t size);
extern "C" int FuzzModelStringOneInput(const uint8_t* data, size_t size);
extern "C" int FuzzTreeFileOneInput(const uint8_t* data, size_t size);
extern "C" int FuzzFitInputsOneInput(const uint8_t* data, size_t size);

namespace {

namespace fs = std::filesystem;

using TEntryPoint = int (*)(const uint8_t*, size_t);

std::vector<fs::path> Inputs(const std::string& target) {
    std::vector<fs::path> files;
    for (const char* folder : {"tests/fuzz-regressions/", "fuzz/seeds/"}) {
        const fs::path dir = fs::path(VANTOR_SOURCE_DIR) / (folder + target);
        if (!fs::exists(dir))
            continue;
        for (const auto& entry : fs::directory_iterator(dir))
            if (entry.is_regular_file())
                files.push_back(entry.path());
    }
    return files;
}

void Replay(const std::string& target, TEntryPoint entry) {
    const auto files = Inputs(target);
    EXPECT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
        EXPECT_EQ(entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    }
}

TEST(FuzzRegressionTest, NewickReader) { Replay("newick", FuzzNewickOneInput); }
TEST(FuzzRegressionTest, BatchInterpreter) { Replay("batch", FuzzBatchOneInput); }
TEST(FuzzRegressionTest, Conversions) { Replay("convert", FuzzConvertOneInput); }
TEST(FuzzRegressionTest, ModelSettings) { Replay("models", FuzzModelsOneInput); }
TEST(FuzzRegressionTest, ModelStrings) { Replay("modelstring", FuzzModelStringOneInput); }
TEST(FuzzRegressionTest, TreeFiles) { Replay("treefile", FuzzTreeFileOneInput); }
TEST(FuzzRegressionTest, FitInputs) { Replay("fitinputs", FuzzFitInputsOneInput); }

} // namespace
