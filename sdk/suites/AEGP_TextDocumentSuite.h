// "AEGP Text Document Suite": the text of a text layer's source text value.
#pragma once

#include "AEGP_Types.h"

VT_SUITE_TRAITS(AEGP_TextDocumentSuite1, "AEGP Text Document Suite", 1);

struct AEGP_TextDocumentSuite1 {
    // UTF-16 text in a new memory handle
    A_Err (*AEGP_GetNewText)(AEGP_PluginID plugin_id, AEGP_TextDocumentH text_document, AEGP_MemHandle* text);
    // length in UTF-16 units
    A_Err (*AEGP_SetText)(AEGP_TextDocumentH text_document, const A_UTF16Char* text, A_long length);
};
