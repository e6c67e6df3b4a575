// "AEGP Text Document Suite" 1: the text of a handed-out text document value.
#include "suites/AEGPMemory.h"
#include "core/CallArgs.h"
#include "model/Streams.h"

namespace {
using vhost::Payload;
// Looks up the Streams extension of the current host on every call.
vhost::Streams& M() { return vhost::Host::current().ext<vhost::Streams>(); }

A_Err getNewText(AEGP_PluginID id, AEGP_TextDocumentH doc, AEGP_MemHandle* text) {
    VHOST_ENTER("AEGP_GetNewText", id, doc);
    // Only a payload of the text kind handed out with a stream value is accepted. The text is
    // copied out as UTF-16 into a new memory handle.
    Payload* p = M().payload(doc, Payload::Kind::Text);
    if (!p || !text) return PF_Err_BAD_CALLBACK_PARAM;
    *text = vhost::Host::current().ext<vhost::MemState>().text16(p->text, "text document");
    return *text ? A_Err(0) : A_Err(PF_Err_OUT_OF_MEMORY);
}

A_Err setText(AEGP_TextDocumentH doc, const A_UTF16Char* text, A_long length) {
    VHOST_ENTER("AEGP_SetText", doc, length);
    Payload* p = M().payload(doc, Payload::Kind::Text);
    // A null text is allowed only with length zero, which empties the document.
    if (!p || length < 0 || (!text && length > 0)) return PF_Err_BAD_CALLBACK_PARAM;
    // The length counts UTF-16 units, so the text need not be terminated. Exactly that many units
    // replace the old text.
    p->text.assign(text ? text : u"", static_cast<size_t>(length));
    return 0;
}
}  // namespace

void vhostRegister_AEGP_TextDocumentSuite(vhost::Host& h) {
    static AEGP_TextDocumentSuite1 s{getNewText, setText};
    h.suites.add("AEGP Text Document Suite", 1, &s);
}
