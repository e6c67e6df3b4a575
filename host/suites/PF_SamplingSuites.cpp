// "PF Sampling8 Suite", "PF Sampling16 Suite" and "PF SamplingFloat Suite" 1:
// the call log and injected failures of each sample over the kernels of
// worlds/Sampling.h, where how this host samples is described.
#include <sstream>
#include <string>

#include "worlds/Sampling.h"

namespace vhost {

namespace {
template <class P>
struct Suffix;
template <>
struct Suffix<PF_Pixel> {
    static constexpr const char* text = "8";
};
template <>
struct Suffix<PF_Pixel16> {
    static constexpr const char* text = "16";
};
template <>
struct Suffix<PF_PixelFloat> {
    static constexpr const char* text = "_float";
};

const char* kindName(SampleKind k) {
    return k == SampleKind::Nearest ? "nn_sample" : k == SampleKind::Subpixel ? "subpixel_sample" : "area_sample";
}

// The call log and the injected failures of one sample.
template <SampleKind K, class P>
__attribute__((noinline)) A_Err enterSample(Host& h, PF_Fixed x, PF_Fixed y, const PF_SampPB* pb) {
    static const std::string name = std::string(kindName(K)) + Suffix<P>::text;
    std::string text;
    if (h.log.enabled()) {  // formatting costs more than the sample
        std::ostringstream args;
        args << x << ", " << y;
        if (K == SampleKind::Area && pb) args << ", " << pb->x_radius << ", " << pb->y_radius;
        text = args.str();
    }
    return h.enter(name, text);
}

template <SampleKind K, class P>
PF_Err sample(PF_ProgPtr, PF_Fixed x, PF_Fixed y, const PF_SampPB* pb, P* dst) {
    Host& h = Host::current();
    // without a log or a failure to inject there is nothing to enter
    if (h.log.enabled() || h.faults.armed())
        if (A_Err e = enterSample<K, P>(h, x, y, pb)) return e;
    if (!pb || !dst) return PF_Err_BAD_CALLBACK_PARAM;
    return samplePixel<K>(x, y, *pb, dst);
}

PF_Sampling8Suite1 g_s8 = {sample<SampleKind::Nearest, PF_Pixel>, sample<SampleKind::Subpixel, PF_Pixel>,
                           sample<SampleKind::Area, PF_Pixel>};
PF_Sampling16Suite1 g_s16 = {sample<SampleKind::Nearest, PF_Pixel16>, sample<SampleKind::Subpixel, PF_Pixel16>,
                             sample<SampleKind::Area, PF_Pixel16>};
PF_SamplingFloatSuite1 g_sf = {sample<SampleKind::Nearest, PF_PixelFloat>,
                               sample<SampleKind::Subpixel, PF_PixelFloat>, sample<SampleKind::Area, PF_PixelFloat>};
}  // namespace

}  // namespace vhost

void vhostRegister_PF_SamplingSuites(vhost::Host& h) {
    h.suites.add("PF Sampling8 Suite", 1, &vhost::g_s8);
    h.suites.add("PF Sampling16 Suite", 1, &vhost::g_s16);
    h.suites.add("PF SamplingFloat Suite", 1, &vhost::g_sf);
}
