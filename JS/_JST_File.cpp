// The library's one instantiation: the standard allocator.
#include "_JST.h"

template class _JST::_FileSys<std::allocator>;
template class _JST::File<std::allocator>;
