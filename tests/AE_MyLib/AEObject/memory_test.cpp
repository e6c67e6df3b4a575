// Memory handles, scripts, undo groups and the Info panel through the host.
#include <climits>
#include <cstring>

#include "AEO_Memory.h"
#include "HostObjFixture.h"

namespace {
using hostobj::HostObj;
// Error code that the fault injector makes a host call return.
constexpr A_Err kInjected = 4321;

class MemoryTest : public HostObj {
protected:
    vhost::MemState& mem() { return host.ext<vhost::MemState>(); }
};

// Even alloc(0) makes an 8-byte handle. The handle is stored in the first 8 bytes of the locked
// block, and the caller gets the address just past it.
TEST_F(MemoryTest, RawBlockKeepsItsLockedHandleInFront) {
    void* p = AEO::Memory::alloc(pica(), 0);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(1u, mem().live());
    AEGP_MemHandle h;
    std::memcpy(&h, static_cast<char*>(p) - 8, sizeof h);
    vhost::MemState::Block* b = mem().find(h);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(8u, b->size);
    EXPECT_EQ(1, b->locks);
    EXPECT_EQ(static_cast<char*>(b->ptr) + 8, p);

    host.log.clear();
    // Of free's four log entries, the second is the unlock and the third the free, so the handle
    // is never freed while locked.
    AEO::Memory::free(pica(), p);
    auto e = host.log.entries();
    ASSERT_EQ(4u, e.size());
    EXPECT_EQ(0u, e[1].rfind("AEGP_UnlockMemHandle", 0));
    EXPECT_EQ(0u, e[2].rfind("AEGP_FreeMemHandle", 0));
    EXPECT_EQ(0u, mem().live());
    EXPECT_EQ(0, mem().freedLocked);
}

TEST_F(MemoryTest, RawBlockRefusals) {
    // sizes that leave no room for the handle are refused without asking
    EXPECT_EQ(nullptr, AEO::Memory::alloc(pica(), UINT_MAX));
    EXPECT_EQ(nullptr, AEO::Memory::alloc(pica(), UINT_MAX - 7));
    EXPECT_EQ(0u, calls("AEGP_NewMemHandle"));
    // freeing null does nothing
    AEO::Memory::free(pica(), nullptr);
    EXPECT_TRUE(host.log.entries().empty());
    // a handle that cannot be locked is given back
    host.faults.set("AEGP_LockMemHandle", kInjected, 0, 1);
    EXPECT_EQ(nullptr, AEO::Memory::alloc(pica(), 16));
    EXPECT_EQ(1u, calls("AEGP_FreeMemHandle"));
    host.faults.set("AEGP_NewMemHandle", kInjected, 0, 1);
    EXPECT_EQ(nullptr, AEO::Memory::alloc(pica(), 16));
    // a refused unlock still frees the handle, of a block and of a wrapper
    void* p = AEO::Memory::alloc(pica(), 4);
    // A refused unlock does not stop the free, whether in free() or in the wrapper's destructor
    // below.
    host.faults.set("AEGP_UnlockMemHandle", kInjected, 0, 1);
    AEO::Memory::free(pica(), p);
    EXPECT_EQ(0u, mem().live());
    {
        AEO::Memory m(pica(), "locked", 4, 0);
        ASSERT_NE(nullptr, m.Lock());
        host.faults.set("AEGP_UnlockMemHandle", kInjected, 0, 1);
    }
    EXPECT_EQ(0u, mem().live());
}

TEST_F(MemoryTest, OwnedHandleLifecycle) {
    AEO::Memory m(pica(), "block", 10, AEGP_MemFlag_CLEAR);
    ASSERT_EQ(0, m._err);
    EXPECT_EQ(10u, m.GetSize());
    // After Resize the wrapper keeps a valid handle of size 20. m is still in scope, so exactly
    // one handle is live.
    m.Resize("block", 20);
    EXPECT_EQ(20u, m.GetSize());
    char* p = static_cast<char*>(m.Lock());
    ASSERT_NE(nullptr, p);
    std::strcpy(p, "hello");
    m.Unlock();
    EXPECT_EQ(0, m._err);
    EXPECT_EQ(1u, mem().live());
}

TEST_F(MemoryTest, InErrorSkipsCallsButStillFreesTheHandle) {
    {
        AEO::Memory m(pica(), "x", 4, 0);
        // After GetSize fails, Lock, Unlock and Resize return without host calls, yet the
        // destructor still frees the handle.
        host.faults.set("AEGP_GetMemHandleSize", kInjected);
        EXPECT_EQ(0u, m.GetSize());
        EXPECT_EQ(kInjected, m._err);
        host.log.clear();
        EXPECT_EQ(nullptr, m.Lock());
        m.Unlock();
        m.Resize("x", 8);
        EXPECT_EQ(0u, hostCalls());
    }
    // the handle is ours whatever happened: no leak
    EXPECT_EQ(1u, calls("AEGP_FreeMemHandle"));
    EXPECT_EQ(0u, mem().live());
}

TEST_F(MemoryTest, LockedHandleIsUnlockedBeforeItIsFreed) {
    { AEO::Memory m(pica(), mem().text8("abc", "text")); EXPECT_STREQ("abc", static_cast<char*>(m.Lock())); }
    EXPECT_EQ(0, mem().freedLocked);
    EXPECT_EQ(1u, calls("AEGP_UnlockMemHandle"));
    EXPECT_EQ(0u, mem().live());
}

TEST_F(MemoryTest, AdoptingNullFreesNothing) {
    { AEO::Memory m(pica(), static_cast<AEGP_MemHandle>(nullptr)); }
    EXPECT_TRUE(host.log.entries().empty());
}

TEST_F(MemoryTest, FailedCreationLeavesNoHandle) {
    host.faults.set("AEGP_NewMemHandle", kInjected);
    {
        AEO::Memory m(pica(), "x", 4, 0);
        EXPECT_EQ(kInjected, m._err);
        // The handle stays null, so the destructor has nothing to free.
        EXPECT_EQ(nullptr, m.m_memH);
    }
    EXPECT_EQ(0u, calls("AEGP_FreeMemHandle"));
}

class ScriptTest : public HostObj {
protected:
    vhost::AppState& app() { return host.ext<vhost::AppState>(); }
};

// Each case sets whether the script hands out a result text and an error text, and what it
// returns. A text that is not handed out leaves its string at "before".
TEST_F(ScriptTest, TextsAreCopiedAndHandlesFreed) {
    const char* kResult = "Folder/\xC3\xA9t\xC3\xA9";
    struct Case {
        bool giveResult, giveError;
        A_Err err;
        const char* result;
        const char* error;
    } cases[] = {
        {true, false, 0, kResult, "before"},  // no error text: the string keeps its text
        {true, true, 0, kResult, "Error: bad"},
        {false, true, kInjected, "before", "Error: bad"},  // a failing script still hands out its texts
    };
    for (const Case& c : cases) {
        // The answer is keyed by the script's own text.
        app().answers["Folder.userData.fsName"] = {kResult, "Error: bad", c.giveResult, c.giveError, c.err};
        AEO::String<char> result(*ctx, "before"), error(*ctx, "before");
        EXPECT_EQ(c.err, AEO::UtilitySuite::ExecuteScript(*ctx, "Folder.userData.fsName", 0, result, error));
        EXPECT_STREQ(c.result, result.c_str());
        EXPECT_STREQ(c.error, error.c_str());
        EXPECT_EQ(0u, host.ext<vhost::MemState>().live());
        EXPECT_EQ(0, host.ext<vhost::MemState>().freedLocked);
    }
    // One script run per case.
    EXPECT_EQ(3u, app().scripts.size());
}

TEST_F(ScriptTest, HandleFormsAndMissingSuite) {
    app().fallback.result = "7";
    AEGP_MemHandle r = nullptr, e = nullptr;
    // In the handle form the caller owns what comes back. Here only a result handle is made, and
    // it is adopted by a Memory that frees it.
    EXPECT_EQ(0, AEO::UtilitySuite::ExecuteScript(pica(), "1+6", 1, &r, &e));
    ASSERT_NE(nullptr, r);
    EXPECT_EQ(nullptr, e);
    { AEO::Memory m(pica(), r); EXPECT_STREQ("7", static_cast<char*>(m.Lock())); }
    // The short form passes null for both output handles, as the log shows.
    EXPECT_EQ(0, AEO::UtilitySuite::ExecuteScript(pica(), "void 0", 0));
    EXPECT_TRUE(logged("AEGP_ExecuteScript(0, \"void 0\", 0, null, null)"));

    // With the utility suite missing, scripts and undo groups both return not-found without any
    // host call.
    host.suites.setMode("AEGP Utility Suite", 11, vhost::SuiteRegistry::Mode::Missing);
    host.log.clear();
    EXPECT_EQ(vhost::SuiteRegistry::kNotFound, AEO::UtilitySuite::ExecuteScript(pica(), "x", 0));
    EXPECT_EQ(vhost::SuiteRegistry::kNotFound, AEO::UtilitySuite::StartUndoGroup(pica(), "u"));
    EXPECT_EQ(0u, hostCalls());
    host.suites.setMode("AEGP Utility Suite", 11, vhost::SuiteRegistry::Mode::Normal);
}

TEST_F(ScriptTest, UndoGroupsAreRecorded) {
    EXPECT_EQ(0, AEO::UtilitySuite::StartUndoGroup(pica(), "Follow Layer"));
    EXPECT_EQ(0, AEO::UtilitySuite::EndUndoGroup(pica()));
    // Ending when no group is open is refused and is not recorded in the undo log.
    EXPECT_EQ(PF_Err_BAD_CALLBACK_PARAM, AEO::UtilitySuite::EndUndoGroup(pica()));  // none open
    EXPECT_EQ((std::vector<std::string>{"start:Follow Layer", "end"}), app().undoLog);
    host.faults.set("AEGP_StartUndoGroup", kInjected);
    EXPECT_EQ(kInjected, AEO::UtilitySuite::StartUndoGroup(pica(), "x"));
}

TEST_F(ScriptTest, InfoPanel) {
    EXPECT_EQ(0, AEO::AdvApp::InfoDrawText3(pica(), "a", "b", "c"));
    EXPECT_EQ(0, AEO::AdvApp::InfoDrawText(pica(), "x", "y"));
    EXPECT_EQ(0, AEO::AdvApp::InfoDrawColor(pica(), PF_Pixel{255, 1, 2, 3}));
    EXPECT_EQ(0, AEO::AdvApp::InfoDrawText3Plus(pica(), "1", "2", "3", "4", "5"));
    // As recorded: three texts joined by newlines, two texts likewise, the colour as four numbers,
    // and five texts laid out with newlines and tabs.
    EXPECT_EQ((std::vector<std::string>{"a\nb\nc", "x\ny", "color 255 1 2 3", "1\n2\t3\n4\t5"}), app().info);

    // With the suite missing nothing is drawn, so the info log stays at four entries.
    host.suites.setMode("PF AE Adv App Suite", 1, vhost::SuiteRegistry::Mode::Missing);
    host.log.clear();
    EXPECT_EQ(vhost::SuiteRegistry::kNotFound, AEO::AdvApp::InfoDrawText3(pica(), "a", "b", "c"));
    EXPECT_EQ(0u, calls("PF_InfoDrawText3"));
    EXPECT_EQ(4u, app().info.size());
    host.suites.setMode("PF AE Adv App Suite", 1, vhost::SuiteRegistry::Mode::Normal);
}

}  // namespace
