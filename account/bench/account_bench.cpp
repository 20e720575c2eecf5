// Loading 2,000 skill templates in nested folders (scan, records, then every
// file read and decoded) beside a plain walk of the same tree that reads
// each file into memory, in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "account/cli/acctcliint.h"
#include "base/os/ospath.h"
#include "base/rtl/prop.h"
#include "engine/frame/frapi.h"
#include "tests/bench/benchpair.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t TEMPLATES = 2000;

// The tree: 4 folders of 5 sub-folders of 100 files each.
const fs::path& Tree() {
    // Runs once, on the first call, and sets up the process-wide account context along with the
    // files; later calls return the same path.
    static const fs::path s_tree = [] {
        const fs::path home = fs::temp_directory_path() / ("account_bench_" + std::to_string(getpid()));
        fs::create_directories(home);
        // Being static, it removes the whole temporary folder at normal process exit, after both
        // benchmarks have used it.
        static const struct Cleanup {
            fs::path path;
            ~Cleanup() { fs::remove_all(path); }
        } s_cleanup{home};
        // Must come before the folder is asked for, so that the store resolves inside the
        // temporary directory and not in the user's own data.
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        FrameCreateRoot();
        PropSet(PROP_SLOT_ACCOUNT, AccountCliContextCreate());
        char16_t folder[MAX_PATH];
        AccountCliTemplateGetFolder(ACCOUNT_TEMPLATE_TYPE_SKILL, ACCOUNT_TEMPLATE_STORE_LOCAL, folder);
        char native[1024];
        OsPathToNative(folder, native, sizeof(native));
        const fs::path root(native);
        AccountTemplateDataSkill data = {};
        data.profPrimary = 1;
        char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
        AccountTemplateSkillEncode(data, code, ACCOUNT_TEMPLATE_CODE_CHARS);
        // Code characters are all plain ASCII, so narrowing keeps their values. This record takes
        // 94 bits, flushed to 12 bytes and written as 16 characters.
        const std::string text(code, code + std::char_traits<char16_t>::length(code));
        for (uint32_t i = 0; i < TEMPLATES; ++i) {
            // For i = 1234 this gives Group2 (1234 / 500) and Set2 (12 % 5), holding
            // Build1234.txt.
            const fs::path dir = root / ("Group" + std::to_string(i / 500)) / ("Set" + std::to_string(i / 100 % 5));
            fs::create_directories(dir);
            std::ofstream(dir / ("Build" + std::to_string(i) + ".txt"), std::ios::binary) << text;
        }
        return root;
    }();
    return s_tree;
}

void BM_TemplateStoreLoad(benchmark::State& state) {
    // Builds the tree before the timed loop starts, so creating the files is not measured.
    Tree();
    uint32_t read = 0;
    for (auto _ : state) {
        // Drops the records of the previous round, so the load has to scan the folders again.
        AccountCliTemplateUnload(ACCOUNT_TEMPLATE_TYPE_SKILL);
        AccountCliTemplateLoad(ACCOUNT_TEMPLATE_TYPE_SKILL);
        read = 0;
        for (AccountTemplateRecord* record : AccountCliGetContext()->store.m_templateIdManager.m_refArray) {
            AccountTemplateDataSkill data;
            uint32_t error;
            // Empty entries of the array are skipped, and a template adds 1 when it decodes.
            read += record && AccountCliTemplateSkillGet(record->id, &data, &error);
        }
    }
    // The count is from the last round; a shortfall fails the benchmark instead of reporting a
    // time for less work.
    if (read != TEMPLATES)
        state.SkipWithError("not every template was read");
    state.SetItemsProcessed(state.iterations() * TEMPLATES);
}
BENCHMARK(BM_TemplateStoreLoad)->Unit(benchmark::kMillisecond);

// The baseline: it visits and reads the same files but keeps no records and decodes nothing, so
// the difference is the store's own cost.
void BM_PlainWalkRead(benchmark::State& state) {
    const fs::path& root = Tree();
    uint32_t read = 0;
    for (auto _ : state) {
        read = 0;
        for (const auto& entry : fs::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".txt")
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::string text((std::istreambuf_iterator<char>(in)), {});
            // Keeps the compiler from treating the text as unused.
            benchmark::DoNotOptimize(text.data());
            ++read;
        }
    }
    if (read != TEMPLATES)
        state.SkipWithError("not every file was read");
    state.SetItemsProcessed(state.iterations() * TEMPLATES);
}
BENCHMARK(BM_PlainWalkRead)->Unit(benchmark::kMillisecond);

// The strings repeat the function names that BENCHMARK registers, so a renamed function must be
// renamed here too.
BENCH_PAIR("2,000 templates in nested folders, scanned and read", "BM_TemplateStoreLoad", "BM_PlainWalkRead");

}  // namespace
