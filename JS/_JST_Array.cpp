// The library's one instantiation: the standard allocator.
#include "_JST.h"

template class _JST::Array<std::allocator>;
