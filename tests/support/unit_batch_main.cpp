// The main of a unit test program that holds several test files (the
// sanitizer build compiles them in batches): ctest runs each file's tests
// as a test of its own, naming the file with --kx_test_file=NAME (its name
// without folder or extension). A filter given besides (by hand, or by a
// death test running its child) is kept as given.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char kFileOption[] = "--kx_test_file=";

// A path's file name without its folder and extension.
std::string FileStem(const char *path)
{
    std::string stem(path != nullptr ? path : "");
    size_t slash = stem.find_last_of('/');
    if (slash != std::string::npos)
        stem.erase(0, slash + 1);
    size_t dot = stem.find_last_of('.');
    if (dot != std::string::npos)
        stem.erase(dot);
    return stem;
}

// The filter that names every test defined in the file of that stem; empty
// when the program holds none.
std::string FileFilter(const std::string &stem)
{
    std::string filter;
    const ::testing::UnitTest &program = *::testing::UnitTest::GetInstance();
    for (int s = 0; s < program.total_test_suite_count(); s++) {
        const ::testing::TestSuite &suite = *program.GetTestSuite(s);
        for (int t = 0; t < suite.total_test_count(); t++) {
            const ::testing::TestInfo &test = *suite.GetTestInfo(t);
            if (FileStem(test.file()) != stem)
                continue;
            if (!filter.empty())
                filter += ':';
            filter += std::string(test.test_suite_name()) + '.' + test.name();
        }
    }
    return filter;
}

}  // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    std::string stem;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], kFileOption, sizeof kFileOption - 1) != 0) {
            std::fprintf(stderr, "%s: unknown argument %s\n", argv[0], argv[i]);
            return 2;
        }
        stem = argv[i] + sizeof kFileOption - 1;
    }
    if (stem.empty()) {
        std::fprintf(stderr, "usage: %s %sNAME [test framework options]\n", argv[0], kFileOption);
        return 2;
    }
    std::string filter = FileFilter(stem);
    if (filter.empty()) {
        std::fprintf(stderr, "%s: no test of %s in this program\n", argv[0], stem.c_str());
        return 1;
    }
    if (GTEST_FLAG_GET(filter) == "*")
        GTEST_FLAG_SET(filter, filter);
    return RUN_ALL_TESTS();
}
