// _printf on Windows: the UTF-16 text handed to OutputDebugStringW, and the
// messages a debugger receives from a child process.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "Debug.h"
#include "core/WinPlugin.h"

namespace {

// Every string captureDebugString receives, in call order; SetUp empties it, so each test counts
// only the calls made by its own body.
std::vector<std::wstring> g_captured;

// Receives the calls meant for OutputDebugStringW once the import slot points here, and copies the
// text into a std::wstring, so the caller's buffer need not outlive the call.
void WINAPI captureDebugString(LPCWSTR text) { g_captured.emplace_back(text); }

// Points this program's import of kernel32's OutputDebugStringW at `to`;
// returns the previous target.
void* redirectImport(const char* name, void* to) {
    // Walks the PE headers of the process's main module: the DOS header's e_lfanew gives the NT
    // headers, whose data directory gives the import descriptors. Only this module's import table
    // is patched, so calls made through another module's imports keep their target.
    auto* base = reinterpret_cast<uint8_t*>(GetModuleHandleW(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    // The descriptor array ends at an entry whose Name is zero. Every imported DLL is searched,
    // not only one, and the first by-name match wins.
    for (auto* d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
        // OriginalFirstThunk is the name table, which the loader leaves untouched. FirstThunk
        // holds the slots the loader filled with resolved addresses. Both are walked in step, so
        // entry i of one matches entry i of the other.
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            // An import by ordinal has no name to compare, so it is skipped.
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), name) != 0) continue;
            DWORD old;
            // The import slots may be read-only after loading, so only this one slot is made
            // writable. Its old protection is put back right after the write.
            VirtualProtect(&slots->u1.Function, sizeof(void*), PAGE_READWRITE, &old);
            void* prev = reinterpret_cast<void*>(slots->u1.Function);
            slots->u1.Function = reinterpret_cast<ULONG_PTR>(to);
            VirtualProtect(&slots->u1.Function, sizeof(void*), old, &old);
            // The previous address is returned so that TearDown can write it back.
            return prev;
        }
    }
    // The name is not imported by name anywhere; SetUp treats this as a failure.
    return nullptr;
}

class DebugPrintTest : public ::testing::Test {
protected:
    // The ASSERT in SetUp stops the test before its body runs if the redirect failed. prev_ then
    // stays null, so TearDown writes nothing back.
    void SetUp() override {
        g_captured.clear();
        prev_ = redirectImport("OutputDebugStringW", reinterpret_cast<void*>(&captureDebugString));
        ASSERT_NE(prev_, nullptr) << "OutputDebugStringW is not imported";
    }
    void TearDown() override {
        if (prev_) redirectImport("OutputDebugStringW", prev_);
    }
    void* prev_ = nullptr;
};

// The UTF-8 bytes in the format string and in the %s argument must both arrive as UTF-16. The
// four-byte sequence must become a surrogate pair of two wchar_t units.
TEST_F(DebugPrintTest, FormatsTheMessageAndPassesItAsUtf16) {
    _printf("caf\xC3\xA9 %d %s|\n", 42, "\xF0\x9F\x98\x80");
    ASSERT_EQ(g_captured.size(), 1u);
    EXPECT_EQ(g_captured[0], std::wstring(L"caf\x00E9 42 \xD83D\xDE00|\n"));
    // An empty message still makes exactly one call.
    _printf("");
    ASSERT_EQ(g_captured.size(), 2u);
    EXPECT_EQ(g_captured[1], L"");  // still sent, empty
}

TEST_F(DebugPrintTest, LongFormatsAndResults) {
    const std::string f1023(1023, 'f'), f1024(1024, 'f');
    _printf(f1023.c_str());
    _printf(f1024.c_str());
    _printf("%s", std::string(2000, 'x').c_str());
    // a message cut inside a sequence: the cut sequence is dropped, nothing past it read
    _printf("%s\xC3\xA9", std::string(1022, 'y').c_str());
    // The traced limits: a format of 1023 characters passes unchanged, and one of 1024 is refused
    // with the error text. A 2000-character result is cut to 1023. In the last call, 1022 'y' plus
    // a two-byte sequence makes 1024 bytes; the cut at 1023 falls inside the sequence, so only the
    // 1022 'y' remain.
    ASSERT_EQ(g_captured.size(), 4u);
    EXPECT_EQ(g_captured[0], std::wstring(1023, L'f'));
    EXPECT_EQ(g_captured[1], L"_printf error ;Message too large\n");
    EXPECT_EQ(g_captured[2], std::wstring(1023, L'x'));
    EXPECT_EQ(g_captured[3], std::wstring(1022, L'y'));
}

// What the debugger reads: Windows hands wide text over as UTF-16; a system
// that converts it to its ANSI code page before the debugger sees it (wine
// does) must show the ANSI form of the same UTF-16 text.
std::string ansiOf(const std::wstring& w) {
    // With a length of -1 the terminator is converted too, and a null output buffer makes the call
    // return the size it needs, terminator included.
    const int n = WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, w.c_str(), -1, &s[0], n, nullptr, nullptr);
    // Drops the converted terminator. A failed conversion returns 0, and the string is then left
    // empty.
    s.resize(static_cast<size_t>(n > 0 ? n - 1 : 0));
    return s;
}

// One OUTPUT_DEBUG_STRING_EVENT. Only the field chosen by unicode is filled; the other stays
// empty.
struct DebugMessage {
    bool unicode;
    std::wstring wide;
    std::string narrow;
};

TEST(DebugPrintDebugger, MessagesReachTheDebuggerOutput) {
    // The quotes keep a path with spaces as one argument. The string must be writable, because
    // CreateProcessW may modify its command-line buffer.
    std::wstring cmd = L"\"" + vhost::widePath(VANTOREL_DEBUG_PRINT_CHILD) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // DEBUG_ONLY_THIS_PROCESS makes this thread the child's debugger, so its events arrive through
    // WaitForDebugEvent on this thread only.
    ASSERT_TRUE(CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS, nullptr, nullptr,
                               &si, &pi))
        << "cannot start " << VANTOREL_DEBUG_PRINT_CHILD << ": " << GetLastError();
    std::vector<DebugMessage> got;
    bool exited = false;
    while (!exited) {
        DEBUG_EVENT ev{};
        // Sixty seconds without any event ends the loop with exited still false, and the child is
        // terminated below.
        if (!WaitForDebugEvent(&ev, 60000)) break;
        DWORD status = DBG_CONTINUE;
        switch (ev.dwDebugEventCode) {
        case OUTPUT_DEBUG_STRING_EVENT: {
            const OUTPUT_DEBUG_STRING_INFO& s = ev.u.DebugString;
            DebugMessage m{s.fUnicode != 0, {}, {}};
            SIZE_T read = 0;
            if (m.unicode) {
                // The vector is zero-filled, so if the read is short wcsnlen stops at a zero
                // inside the buffer and never reads past it.
                std::vector<wchar_t> buf(s.nDebugStringLength);
                ReadProcessMemory(pi.hProcess, s.lpDebugStringData, buf.data(), buf.size() * sizeof(wchar_t), &read);
                m.wide.assign(buf.data(), wcsnlen(buf.data(), buf.size()));
            } else {
                std::vector<char> buf(s.nDebugStringLength);
                ReadProcessMemory(pi.hProcess, s.lpDebugStringData, buf.data(), buf.size(), &read);
                m.narrow.assign(buf.data(), strnlen(buf.data(), buf.size()));
            }
            got.push_back(m);
            break;
        }
        case EXCEPTION_DEBUG_EVENT:
            // Breakpoint exceptions, such as the one the loader raises when debugging starts, are
            // continued as handled. Every other exception goes back to the child as unhandled.
            if (ev.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) status = DBG_EXCEPTION_NOT_HANDLED;
            break;
        case CREATE_PROCESS_DEBUG_EVENT:
            // The debugger receives a handle to the image file with this event and must close it.
            if (ev.u.CreateProcessInfo.hFile) CloseHandle(ev.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            if (ev.u.LoadDll.hFile) CloseHandle(ev.u.LoadDll.hFile);
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            exited = true;
            break;
        default:
            break;
        }
        // Every event must be continued, or the child stays suspended.
        ContinueDebugEvent(ev.dwProcessId, ev.dwThreadId, status);
    }
    // The handles are cleaned up before the ASSERT, so a failing test does not leave the child
    // running or its handles open.
    if (!exited) TerminateProcess(pi.hProcess, 1);
    DWORD code = 1;
    WaitForSingleObject(pi.hProcess, 10000);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_TRUE(exited) << "the child did not finish";
    EXPECT_EQ(code, 0u);

    // The UTF-16 forms of the child's two messages. A narrow message is compared against their
    // ANSI form instead.
    const std::wstring expected[] = {L"vantorel debug print 42\n", L"caf\x00E9 \x20AC\n"};
    ASSERT_EQ(got.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        if (got[i].unicode)
            EXPECT_EQ(got[i].wide, expected[i]) << i;
        else
            EXPECT_EQ(got[i].narrow, ansiOf(expected[i])) << i;
    }
}

}  // namespace
