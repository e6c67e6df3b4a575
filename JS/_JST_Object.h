// Script-style object library: objects shaped like the host scripting
// language's String, Array, Number, File, Folder and $ for the plug-in's own
// path and text handling. Every class is a template over the allocator its
// storage uses; the plug-in uses std::allocator (the defaults below).
#pragma once

#include <memory>
#include <string>

namespace _JST {

// Empty root of every script-style object.
class Object {};

// getType codes.
enum TypeCode { kArray = 1, kNumber = 2, kString = 3, kFile = 4, kFolder = 5 };

// Bytes of strings and paths.
template <template <class> class A = std::allocator>
using _string = std::basic_string<char, std::char_traits<char>, A<char>>;

template <template <class> class A = std::allocator> class String;
template <template <class> class A = std::allocator> class Array;
template <template <class> class A = std::allocator> class Number;
template <template <class> class A = std::allocator> class _FileSys;
template <template <class> class A = std::allocator> class File;
template <template <class> class A = std::allocator> class Folder;
template <template <class> class A = std::allocator> class Dollar;

}  // namespace _JST
