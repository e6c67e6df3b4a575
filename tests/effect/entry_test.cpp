// The plug-in's entry point and global data, driven through the headless host.
#include <gtest/gtest.h>

#include <cstring>

#include "core/HostCore.h"
#include "suites/Suites.h"

namespace {

class EntryTest : public ::testing::Test {
protected:
    // Same construction order as the Declarations fixture: host, then plugin, then a session over
    // both.
    vhost::Host host{vhost::installSuites};
    vhost::Plugin plugin{vhost::Plugin::defaultPath()};
    vhost::Session session{host, plugin};
};

TEST_F(EntryTest, GlobalSetupDeclaresVersionFlagsAndKeepsGlobalDataInAHandle) {
    ASSERT_EQ(session.globalSetup(), 0);
    const PF_OutData& out = session.out();
    // The expected version and flag words are compared as raw numbers exactly as they must appear.
    EXPECT_EQ(out.my_version, 570881u);
    EXPECT_EQ(out.out_flags, 33554433 | PF_OutFlag_SEND_UPDATE_PARAMS_UI);
    EXPECT_EQ(out.out_flags2, 134222854);
    PF_Handle h = out.global_data;
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(host.handles.valid(h));
    EXPECT_EQ(host.handles.lockCount(h), 1);  // stays locked until setdown
    PF_Handle first;
    // The first bytes of the locked global block hold the handle itself, and this copy must equal
    // h.
    std::memcpy(&first, *h, sizeof first);
    EXPECT_EQ(first, h);
    EXPECT_EQ(host.log.count("AEGP_RegisterWithAEGP"), 1u);

    ASSERT_EQ(session.globalSetdown(), 0);
    // Setdown must dispose of the handle, so the host no longer recognizes it.
    EXPECT_FALSE(host.handles.valid(h));
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(EntryTest, GlobalSetupWithRefusedMemoryWritesNothingAndReportsOutOfMemory) {
    // Every allocation is refused, so setup must report out of memory and leave global_data null
    // with nothing leaked.
    host.handles.refuse();
    EXPECT_EQ(session.globalSetup(), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(session.out().global_data, nullptr);
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(EntryTest, FailedRegistrationStillSucceeds) {
    host.faults.set("AEGP_RegisterWithAEGP", 7);
    // A registration error is ignored, so setup still succeeds and allocates global data.
    EXPECT_EQ(session.globalSetup(), 0);
    EXPECT_NE(session.out().global_data, nullptr);
    EXPECT_EQ(session.globalSetdown(), 0);
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(EntryTest, GlobalSetdownGivesBackAHandleItCannotLock) {
    ASSERT_EQ(session.globalSetup(), 0);
    PF_Handle h = session.out().global_data;
    host.faults.set("host_lock_handle", PF_Err_OUT_OF_MEMORY);
    // Setdown still frees the handle and returns 0 when locking it fails.
    EXPECT_EQ(session.globalSetdown(), 0);
    EXPECT_FALSE(host.handles.valid(h));
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(EntryTest, GlobalSetdownWithoutGlobalDataCallsNothing) {
    host.log.clear();
    // With no earlier global setup there is no handle, so setdown makes no host calls at all.
    EXPECT_EQ(session.globalSetdown(), 0);
    EXPECT_TRUE(host.log.entries().empty());
}

TEST_F(EntryTest, UnhandledAndOutOfRangeCommandsReturnZeroAndCallNothing) {
    // The list includes out-of-range values such as 1000 and -1. The log is cleared before each
    // command, so any host call is pinned to that command.
    for (PF_Cmd cmd : {2, 9, 10, 11, 12, 15, 16, 17, 18, 19, 20, 21, 22, 5, 6, 7, 8, 25, 1000, -1}) {
        host.log.clear();
        EXPECT_EQ(session.command(cmd), 0) << cmd;
        EXPECT_TRUE(host.log.entries().empty()) << cmd;
    }
}

TEST_F(EntryTest, AboutWritesTheNameAndVersion) {
    ASSERT_EQ(session.command(PF_Cmd_ABOUT), 0);
    // Only the first 17 characters, up to the newline, are compared. The next check requires the
    // terminator to fall inside the buffer.
    EXPECT_EQ(std::strncmp(session.out().return_msg, "Vantorel, v1.1.6\n", 17), 0) << session.out().return_msg;
    EXPECT_LT(std::strlen(session.out().return_msg), sizeof session.out().return_msg);
    EXPECT_EQ(host.leaks(), "");
}

TEST_F(EntryTest, MissingSuiteEndsTheCommandWith516) {
    host.suites.setMode("PF ANSI Suite", 1, vhost::SuiteRegistry::Mode::Missing);
    // A missing suite and a suite with a null table both end the command with
    // PF_Err_BAD_CALLBACK_PARAM.
    EXPECT_EQ(session.command(PF_Cmd_ABOUT), PF_Err_BAD_CALLBACK_PARAM);
    host.suites.setMode("PF ANSI Suite", 1, vhost::SuiteRegistry::Mode::NullTable);
    EXPECT_EQ(session.command(PF_Cmd_ABOUT), PF_Err_BAD_CALLBACK_PARAM);
    host.suites.setMode("AEGP Utility Suite", 11, vhost::SuiteRegistry::Mode::Missing);
    EXPECT_EQ(session.globalSetup(), PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(host.leaks(), "");
}

}  // namespace
