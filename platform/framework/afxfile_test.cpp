/*
 * Exercises CFile against real files in the test temp directory: a binary round trip, then the two
 * ways a failure is reported, by return value and by thrown pointer.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/framework/afxfile.h"

namespace {

TEST(CFile, WriteThenReadBack) {
    std::string path = ::testing::TempDir() + "cfile_test.bin";
    {
        CFile f(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write("abc", 3);
        // A NUL and a CR LF pair show that bytes pass through untranslated and that the count, not
        // a terminator, sets the length.
        f.Write("\0\r\n", 3);
        EXPECT_EQ(f.GetLength(), 6u);
        f.Close();
    }
    CFile f;
    ASSERT_TRUE(f.Open(path.c_str(), CFile::modeRead));
    char buf[16];
    // Asking for 16 bytes yields the 6 available; the next read returns 0 for end of file.
    EXPECT_EQ(f.Read(buf, sizeof buf), 6u);
    EXPECT_EQ(std::string(buf, 6), std::string("abc\0\r\n", 6));
    EXPECT_EQ(f.Read(buf, sizeof buf), 0u);
    f.SeekToBegin();
    EXPECT_EQ(f.Read(buf, 2), 2u);
    EXPECT_EQ(f.GetPosition(), 2u);
}

TEST(CFile, FailuresCarryErrnoAndPath) {
    CFileException error;
    CFile f;
    EXPECT_FALSE(f.Open("/no/such/dir/file", CFile::modeRead, &error));
    EXPECT_EQ(error.m_cause, CFileException::fileNotFound);
    EXPECT_EQ(error.m_lOsError, ENOENT);
    EXPECT_EQ(error.m_strFileName, CString("/no/such/dir/file"));
    try {
        CFile thrown("/no/such/dir/file", CFile::modeRead);
        FAIL() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_lOsError, ENOENT);
        e->Delete();
    }
    // Writing to a file opened for reading fails with EBADF.
    std::string path = ::testing::TempDir() + "cfile_ro.bin";
    // Creates an empty file first, because modeRead alone would not create it and the open below
    // would throw.
    CFile(path.c_str(), CFile::modeCreate | CFile::modeWrite).Close();
    CFile ro(path.c_str(), CFile::modeRead);
    try {
        ro.Write("x", 1);
        FAIL() << "no exception";
    } catch (CFileException* e) {
        EXPECT_EQ(e->m_lOsError, EBADF);
        EXPECT_EQ(e->m_strFileName, CString(path.c_str()));
        e->Delete();
    }
}

}  // namespace
