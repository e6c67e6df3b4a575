// Stand-in for the host's basic suite: the door to every other suite.
#pragma once

#include "A.h"

typedef A_Err SPErr;

struct SPBasicSuite {
    SPErr (*AcquireSuite)(const char* name, A_long version, const void** suite);
    SPErr (*ReleaseSuite)(const char* name, A_long version);
    A_Boolean (*IsEqual)(const char* token1, const char* token2);
    SPErr (*AllocateBlock)(size_t size, void** block);
    SPErr (*FreeBlock)(void* block);
    SPErr (*ReallocateBlock)(void* block, size_t newSize, void** newblock);
    SPErr (*Undefined)(void);
};

// Name and version under which a suite table type is acquired. Every suite
// header declares its tables with VT_SUITE_TRAITS so that suite slots and the
// suite holder acquire and release under the same (name, version).
template <class T>
struct SuiteTraits;

#define VT_SUITE_TRAITS(Type, Name, Version)            \
    struct Type;                                        \
    template <>                                         \
    struct SuiteTraits<Type> {                          \
        static constexpr const char* name = Name;       \
        static constexpr A_long version = Version;      \
    }
