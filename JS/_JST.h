// The whole script-style object library.
#pragma once

#include "_JST_Object.h"
#include "_JST_String.h"
#include "_JST_Array.h"
#include "_JST_Number.h"
#include "_JST_File.h"
#include "_JST_Folder.h"
#include "_JST_Dollar.h"
