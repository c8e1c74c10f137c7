/*
 * Tests the application object from outside, by running a demo program through the shell and
 * checking its exit code, standard output and standard error. Environment variables set in front
 * of the command select what the demo does.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct Result {
    int exitCode;
    std::string out;
    std::string err;
};

// The shell splits args, so callers quote arguments themselves. popen carries only standard
// output; standard error goes to a file named after the running test.
Result RunDemo(const std::string& env, const std::string& args) {
    std::string errFile = ::testing::TempDir() +
                          ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".err";
    std::string cmd = env + " '" DEMO_APP_PATH "' " + args + " 2>" + errFile;
    Result r{};
    FILE* p = popen(cmd.c_str(), "r");
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the command to end, so the error file is complete before it is read.
    int status = pclose(p);
    // An end by signal gives -1, which no real exit code equals.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FILE* e = fopen(errFile.c_str(), "r");
    while ((n = fread(buf, 1, sizeof buf, e)) > 0) r.err.append(buf, n);
    fclose(e);
    return r;
}

TEST(Application, EveryArgumentReachesParseParamOnlyDashMarksAFlag) {
    Result r = RunDemo("", "/data/front.db -x 'two words' ''");
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out,
              "[/data/front.db] flag=0 last=0\n"
              "[x] flag=1 last=0\n"
              "[two words] flag=0 last=0\n"
              "[] flag=0 last=1\n");
}

TEST(Application, FalseFromInitInstanceEndsWithExitCodeZero) {
    EXPECT_EQ(RunDemo("", "").exitCode, 0);
    EXPECT_EQ(RunDemo("DEMO_RUN=1", "").exitCode, 3);  // Run ends with ExitInstance's code
}

TEST(Application, MessageBoxWritesCaptionAndTextToStandardError) {
    Result r = RunDemo("DEMO_MESSAGE='Parameter Error !!'", "");
    EXPECT_EQ(r.err, "framework_demo_app\nParameter Error !!\n");
    EXPECT_EQ(r.out, "");
}

}  // namespace
