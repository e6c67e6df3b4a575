// Resource files of the plug-in, kept in the maker's folder of the host's
// user-data folder: <folder>/<subfolder>/<file>, the file holding exactly the
// caller's bytes.
#pragma once

#include <cstddef>

#include "AEO_Base.h"
#include "AEO_Vector.h"

// Asks the host's scripting engine for the maker's folder (it need not exist).
// out keeps what it held when the host gives no text.
A_Err GetResourceFolderPath(AEO::InData& in, AEO::String<char>& out);

// Writes the file once: an existing file is never replaced. subfolder and file
// are plain names (not empty, ".", "..", nor holding '/' or '\'); anything
// else is refused with PF_Err_BAD_CALLBACK_PARAM before the host is asked.
// 1 when the script fails or gives no folder, the folder cannot be made or
// the file cannot be written completely (nothing is left behind then);
// otherwise 0.
A_Err SaveResource(AEO::InData& in, const char* subfolder, const char* file, const void* data, size_t size);

// Removes the file, then the subfolder and the maker's folder when they are
// left empty. Names as for SaveResource. 1 when the script fails or gives no
// folder (nothing is touched then), otherwise 0; failed removals are not
// reported.
A_Err RemoveResource(AEO::InData& in, const char* subfolder, const char* file);
