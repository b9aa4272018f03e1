#include "Software/Messaging/PropertyCatalogue.h"

#include "platform/base/FourCC.h"

using zarn::fourcc;

namespace {
// The layout of the platform's value-translation record (an ID in, a name out): its size is the
// fallback size of a translation selector.
struct ValueTranslationRecord {
    void* mInputData;
    uint32_t mInputDataSize;
    void* mOutputData;
    uint32_t mOutputDataSize;
};
}  // namespace

extern "C" {

ZARN_LINK_EXPORT bool brevantUtilIsStreamProperty(uint32_t selector) {
    switch (selector) {
        case fourcc("RECL"):
        case fourcc("REMR"):
        case fourcc("REgp"):
        case fourcc("REgr"):
        case fourcc("REhf"):
        case fourcc("REmg"):
        case fourcc("REph"):
        case fourcc("REre"):
        case fourcc("RErl"):
        case fourcc("REsA"):
        case fourcc("REsl"):
        case fourcc("REtv"):
        case fourcc("chnm"):
        case fourcc("lchn"):
            return true;
        default:
            return false;
    }
}

ZARN_LINK_EXPORT bool brevantUtilIsCFStringProperty(uint32_t selector) {
    switch (selector) {
        case fourcc("OVH4"):
        case fourcc("OVH8"):
        case fourcc("OVH9"):
        case fourcc("RECL"):
        case fourcc("REL2"):
        case fourcc("REL6"):
        case fourcc("REM2"):
        case fourcc("REML"):
        case fourcc("REOE"):
        case fourcc("REPN"):
        case fourcc("RERP"):
        case fourcc("RESP"):
        case fourcc("REdT"):
        case fourcc("REgR"):
        case fourcc("REiv"):
        case fourcc("REln"):
        case fourcc("REmn"):
        case fourcc("REoj"):
        case fourcc("REon"):
        case fourcc("REpx"):
        case fourcc("RErN"):
        case fourcc("REs2"):
        case fourcc("REs3"):
        case fourcc("REs4"):
        case fourcc("REs9"):
        case fourcc("REsD"):
        case fourcc("REsN"):
        case fourcc("REsT"):
        case fourcc("REt0"):
        case fourcc("REt1"):
        case fourcc("REtw"):
        case fourcc("REuc"):
        case fourcc("capp"):
        case fourcc("hipl"):
        case fourcc("lccn"):
        case fourcc("lchn"):
        case fourcc("lcnl"):
        case fourcc("lcnn"):
        case fourcc("lcsn"):
        case fourcc("lmak"):
        case fourcc("lnam"):
        case fourcc("lscn"):
        case fourcc("mddc"):
        case fourcc("muid"):
        case fourcc("oplg"):
        case fourcc("piid"):
        case fourcc("scin"):
        case fourcc("uid "):
            return true;
        default:
            return false;
    }
}

ZARN_LINK_EXPORT bool brevantPropertySetRequiresMData(uint32_t selector) {
    switch (selector) {
        case fourcc("REMl"):
        case fourcc("REMm"):
        case fourcc("REMp"):
        case fourcc("REMs"):
            return true;
        default:
            return false;
    }
}

ZARN_LINK_EXPORT bool brevantPropertyGetRequiresInputData(uint32_t selector) {
    switch (selector) {
        case fourcc("OVH5"):
        case fourcc("OVH6"):
            return true;
        default:
            return false;
    }
}

ZARN_LINK_EXPORT bool brevantUtilInbREvantAPI(uint32_t selector) {
    switch (selector) {
        case fourcc("OVG0"):
        case fourcc("OVG1"):
        case fourcc("OVG4"):
        case fourcc("OVG5"):
        case fourcc("OVG6"):
        case fourcc("OVG7"):
        case fourcc("OVG8"):
        case fourcc("OVG9"):
        case fourcc("OVH2"):
        case fourcc("OVH3"):
        case fourcc("OVH4"):
        case fourcc("OVH5"):
        case fourcc("OVH6"):
        case fourcc("OVH7"):
        case fourcc("OVH8"):
        case fourcc("OVH9"):
        case fourcc("OVSo"):
        case fourcc("OVSp"):
        case fourcc("OVSv"):
        case fourcc("OVmv"):
        case fourcc("RECL"):
        case fourcc("REE1"):
        case fourcc("REE2"):
        case fourcc("REGE"):
        case fourcc("REGH"):
        case fourcc("REL0"):
        case fourcc("REL1"):
        case fourcc("REL2"):
        case fourcc("REL3"):
        case fourcc("REL4"):
        case fourcc("REL5"):
        case fourcc("REL6"):
        case fourcc("REL7"):
        case fourcc("REL8"):
        case fourcc("REL9"):
        case fourcc("RELA"):
        case fourcc("RELB"):
        case fourcc("RELC"):
        case fourcc("RELD"):
        case fourcc("REM1"):
        case fourcc("REM2"):
        case fourcc("REMI"):
        case fourcc("REML"):
        case fourcc("REMM"):
        case fourcc("REMP"):
        case fourcc("REMR"):
        case fourcc("REMl"):
        case fourcc("REMm"):
        case fourcc("REMp"):
        case fourcc("REMs"):
        case fourcc("REOC"):
        case fourcc("REOD"):
        case fourcc("REOE"):
        case fourcc("REPN"):
        case fourcc("RERP"):
        case fourcc("RESP"):
        case fourcc("REbb"):
        case fourcc("REca"):
        case fourcc("REcd"):
        case fourcc("REck"):
        case fourcc("REco"):
        case fourcc("REdS"):
        case fourcc("REdT"):
        case fourcc("REda"):
        case fourcc("REdr"):
        case fourcc("REdt"):
        case fourcc("REem"):
        case fourcc("REff"):
        case fourcc("REfs"):
        case fourcc("REfw"):
        case fourcc("REgQ"):
        case fourcc("REgR"):
        case fourcc("REgm"):
        case fourcc("REgp"):
        case fourcc("REgr"):
        case fourcc("REh1"):
        case fourcc("REh2"):
        case fourcc("REhf"):
        case fourcc("REhi"):
        case fourcc("REid"):
        case fourcc("REie"):
        case fourcc("REir"):
        case fourcc("REit"):
        case fourcc("REiu"):
        case fourcc("REiv"):
        case fourcc("REl1"):
        case fourcc("REl2"):
        case fourcc("REl3"):
        case fourcc("REle"):
        case fourcc("RElg"):
        case fourcc("RElm"):
        case fourcc("REln"):
        case fourcc("REls"):
        case fourcc("REm1"):
        case fourcc("REm2"):
        case fourcc("REm3"):
        case fourcc("REm4"):
        case fourcc("REm5"):
        case fourcc("REm6"):
        case fourcc("REm7"):
        case fourcc("REm8"):
        case fourcc("REm9"):
        case fourcc("REmI"):
        case fourcc("REmP"):
        case fourcc("REmc"):
        case fourcc("REmd"):
        case fourcc("REme"):
        case fourcc("REmg"):
        case fourcc("REmi"):
        case fourcc("REml"):
        case fourcc("REmm"):
        case fourcc("REmn"):
        case fourcc("REmo"):
        case fourcc("REms"):
        case fourcc("REoc"):
        case fourcc("REoe"):
        case fourcc("REog"):
        case fourcc("REoh"):
        case fourcc("REoi"):
        case fourcc("REoj"):
        case fourcc("REon"):
        case fourcc("REoo"):
        case fourcc("REor"):
        case fourcc("REos"):
        case fourcc("REpc"):
        case fourcc("REph"):
        case fourcc("REpx"):
        case fourcc("RErM"):
        case fourcc("RErN"):
        case fourcc("REre"):
        case fourcc("RErl"):
        case fourcc("RErs"):
        case fourcc("RErt"):
        case fourcc("REs0"):
        case fourcc("REs1"):
        case fourcc("REs2"):
        case fourcc("REs3"):
        case fourcc("REs4"):
        case fourcc("REs5"):
        case fourcc("REs6"):
        case fourcc("REs7"):
        case fourcc("REs8"):
        case fourcc("REs9"):
        case fourcc("REsA"):
        case fourcc("REsB"):
        case fourcc("REsC"):
        case fourcc("REsD"):
        case fourcc("REsE"):
        case fourcc("REsF"):
        case fourcc("REsM"):
        case fourcc("REsN"):
        case fourcc("REsR"):
        case fourcc("REsS"):
        case fourcc("REsT"):
        case fourcc("REsd"):
        case fourcc("REsi"):
        case fourcc("REsl"):
        case fourcc("REsm"):
        case fourcc("REss"):
        case fourcc("REt0"):
        case fourcc("REt1"):
        case fourcc("REt2"):
        case fourcc("REt3"):
        case fourcc("REtr"):
        case fourcc("REtv"):
        case fourcc("REtw"):
        case fourcc("REua"):
        case fourcc("REub"):
        case fourcc("REuc"):
        case fourcc("REve"):
        case fourcc("REwd"):
            return true;
        default:
            return false;
    }
}

ZARN_LINK_EXPORT bool brevantPropertyUsesBrevantData(uint32_t selector) {
    // The private selectors whose values travel plainly (no two-part record).
    if (!brevantUtilInbREvantAPI(selector)) return false;
    switch (selector) {
        case fourcc("OVH5"):
        case fourcc("OVH6"):
        case fourcc("OVH7"):
        case fourcc("OVH8"):
        case fourcc("OVH9"):
        case fourcc("OVSp"):
        case fourcc("OVmv"):
        case fourcc("RECL"):
        case fourcc("REE1"):
        case fourcc("REE2"):
        case fourcc("REL0"):
        case fourcc("REL1"):
        case fourcc("REL2"):
        case fourcc("REL3"):
        case fourcc("REL4"):
        case fourcc("REL5"):
        case fourcc("REL6"):
        case fourcc("REL7"):
        case fourcc("REL8"):
        case fourcc("REL9"):
        case fourcc("RELA"):
        case fourcc("RELB"):
        case fourcc("RELC"):
        case fourcc("RELD"):
        case fourcc("REM1"):
        case fourcc("REM2"):
        case fourcc("REML"):
        case fourcc("REMM"):
        case fourcc("REMP"):
        case fourcc("REOD"):
        case fourcc("REOE"):
        case fourcc("REPN"):
        case fourcc("RERP"):
        case fourcc("RESP"):
        case fourcc("REdS"):
        case fourcc("REdT"):
        case fourcc("REgQ"):
        case fourcc("REgR"):
        case fourcc("REie"):
        case fourcc("REiu"):
        case fourcc("REiv"):
        case fourcc("RElm"):
        case fourcc("REln"):
        case fourcc("REls"):
        case fourcc("REmI"):
        case fourcc("REmP"):
        case fourcc("REmd"):
        case fourcc("REmn"):
        case fourcc("REmo"):
        case fourcc("REms"):
        case fourcc("REoh"):
        case fourcc("REoj"):
        case fourcc("REon"):
        case fourcc("REos"):
        case fourcc("REpx"):
        case fourcc("RErM"):
        case fourcc("RErN"):
        case fourcc("REs0"):
        case fourcc("REs1"):
        case fourcc("REs2"):
        case fourcc("REs3"):
        case fourcc("REs4"):
        case fourcc("REs5"):
        case fourcc("REs6"):
        case fourcc("REs7"):
        case fourcc("REs8"):
        case fourcc("REs9"):
        case fourcc("REsA"):
        case fourcc("REsB"):
        case fourcc("REsC"):
        case fourcc("REsD"):
        case fourcc("REsE"):
        case fourcc("REsF"):
        case fourcc("REsM"):
        case fourcc("REsN"):
        case fourcc("REsS"):
        case fourcc("REsT"):
        case fourcc("REsd"):
        case fourcc("REsi"):
        case fourcc("REsm"):
        case fourcc("REt0"):
        case fourcc("REt1"):
        case fourcc("REt2"):
        case fourcc("REt3"):
        case fourcc("REtr"):
        case fourcc("REtw"):
        case fourcc("REub"):
        case fourcc("REuc"):
            return false;
        default:
            return true;
    }
}

ZARN_LINK_EXPORT bool brevantUtilUsesAudioValueTranslation(uint32_t selector) {
    switch (selector) {
        case fourcc("REL2"):
        case fourcc("REL3"):
        case fourcc("REL6"):
        case fourcc("REL7"):
        case fourcc("REM2"):
        case fourcc("REOE"):
        case fourcc("REdT"):
        case fourcc("REgR"):
        case fourcc("REie"):
        case fourcc("REiv"):
        case fourcc("REln"):
        case fourcc("REmn"):
        case fourcc("REoj"):
        case fourcc("REon"):
        case fourcc("RErN"):
        case fourcc("REs2"):
        case fourcc("REs9"):
        case fourcc("REsD"):
        case fourcc("REsN"):
        case fourcc("REsT"):
        case fourcc("REt0"):
        case fourcc("REuc"):
        case fourcc("cscn"):
        case fourcc("hipl"):
        case fourcc("lcsn"):
            return true;
        default:
            return false;
    }
}

ZARN_LINK_EXPORT bool brevantUtilIsImplemented(uint32_t selector) {
    return brevantUtilInbREvantAPI(selector) || selector == fourcc("OVH0") || selector == fourcc("OVH1");
}

ZARN_LINK_EXPORT bool brevantUtilGetSizeInfoFromDaemon(uint32_t selector) {
    switch (selector) {
        case fourcc("REL1"):
        case fourcc("REL5"):
        case fourcc("REM1"):
        case fourcc("REMM"):
        case fourcc("REMP"):
        case fourcc("REOD"):
        case fourcc("REdS"):
        case fourcc("REgQ"):
        case fourcc("REiu"):
        case fourcc("REls"):
        case fourcc("REmI"):
        case fourcc("REmP"):
        case fourcc("REms"):
        case fourcc("REoh"):
        case fourcc("REos"):
        case fourcc("RErM"):
        case fourcc("REs1"):
        case fourcc("REs8"):
        case fourcc("REsC"):
        case fourcc("REsF"):
        case fourcc("REsM"):
        case fourcc("REsS"):
        case fourcc("REsi"):
        case fourcc("REsm"):
        case fourcc("REub"):
        case fourcc("csc#"):
        case fourcc("hip#"):
        case fourcc("nsr#"):
        case fourcc("vold"):
        case fourcc("volm"):
            return true;
        default:
            return false;
    }
}

ZARN_LINK_EXPORT bool brevantUtilCanBeSet(uint32_t selector) {
    switch (selector) {
        case fourcc("OVG0"):
        case fourcc("OVG1"):
        case fourcc("OVG2"):
        case fourcc("OVG4"):
        case fourcc("OVG8"):
        case fourcc("OVH5"):
        case fourcc("OVH6"):
        case fourcc("OVSo"):
        case fourcc("OVSp"):
        case fourcc("OVSv"):
        case fourcc("OVmv"):
        case fourcc("RECL"):
        case fourcc("REE1"):
        case fourcc("REE2"):
        case fourcc("REL0"):
        case fourcc("REL4"):
        case fourcc("REL8"):
        case fourcc("REL9"):
        case fourcc("RELA"):
        case fourcc("RELB"):
        case fourcc("RELC"):
        case fourcc("RELD"):
        case fourcc("REMI"):
        case fourcc("REML"):
        case fourcc("REMl"):
        case fourcc("REMm"):
        case fourcc("REMp"):
        case fourcc("REMs"):
        case fourcc("REOC"):
        case fourcc("RERP"):
        case fourcc("RESP"):
        case fourcc("REbb"):
        case fourcc("REca"):
        case fourcc("REcd"):
        case fourcc("REck"):
        case fourcc("REco"):
        case fourcc("REda"):
        case fourcc("REdr"):
        case fourcc("REff"):
        case fourcc("REfs"):
        case fourcc("REgm"):
        case fourcc("REgp"):
        case fourcc("REh1"):
        case fourcc("REh2"):
        case fourcc("REhf"):
        case fourcc("REhi"):
        case fourcc("REid"):
        case fourcc("REir"):
        case fourcc("REit"):
        case fourcc("REiv"):
        case fourcc("REl1"):
        case fourcc("REl2"):
        case fourcc("REl3"):
        case fourcc("REle"):
        case fourcc("RElg"):
        case fourcc("RElm"):
        case fourcc("REm1"):
        case fourcc("REm2"):
        case fourcc("REm3"):
        case fourcc("REm4"):
        case fourcc("REm5"):
        case fourcc("REm6"):
        case fourcc("REm7"):
        case fourcc("REm8"):
        case fourcc("REm9"):
        case fourcc("REmP"):
        case fourcc("REmc"):
        case fourcc("REmd"):
        case fourcc("REme"):
        case fourcc("REmg"):
        case fourcc("REmi"):
        case fourcc("REml"):
        case fourcc("REmo"):
        case fourcc("REoc"):
        case fourcc("REoe"):
        case fourcc("REog"):
        case fourcc("REoi"):
        case fourcc("REoo"):
        case fourcc("REpc"):
        case fourcc("REph"):
        case fourcc("REpx"):
        case fourcc("REre"):
        case fourcc("RErl"):
        case fourcc("RErs"):
        case fourcc("RErt"):
        case fourcc("REs0"):
        case fourcc("REs5"):
        case fourcc("REs6"):
        case fourcc("REs7"):
        case fourcc("REsA"):
        case fourcc("REsB"):
        case fourcc("REsE"):
        case fourcc("REsR"):
        case fourcc("REsl"):
        case fourcc("REsm"):
        case fourcc("REss"):
        case fourcc("REt2"):
        case fourcc("REt3"):
        case fourcc("REtr"):
        case fourcc("REua"):
        case fourcc("REwd"):
            return true;
        default:
            return false;
    }
}

ZARN_LINK_EXPORT bool brevantUtilHasArrayAndCFString(uint32_t selector) {
    switch (selector) {
        case fourcc("RElm"):
        case fourcc("REmd"):
        case fourcc("REmi"):
        case fourcc("REmo"):
        case fourcc("REs0"):
        case fourcc("REs7"):
        case fourcc("REsB"):
        case fourcc("REsE"):
        case fourcc("REua"):
        case fourcc("csrc"):
            return true;
        default:
            return false;
    }
}

ZARN_LINK_EXPORT uint32_t brevantUtilGetPropertySize(uint32_t selector) {
    switch (selector) {
        case fourcc("OVG0"):
        case fourcc("OVG2"):
        case fourcc("OVG4"):
        case fourcc("OVG5"):
        case fourcc("OVG7"):
        case fourcc("OVG9"):
        case fourcc("OVH2"):
        case fourcc("OVSo"):
        case fourcc("OVSp"):
        case fourcc("OVSv"):
        case fourcc("OVmv"):
        case fourcc("REE1"):
        case fourcc("REE2"):
        case fourcc("REGE"):
        case fourcc("REGH"):
        case fourcc("REL0"):
        case fourcc("REL4"):
        case fourcc("REL8"):
        case fourcc("REL9"):
        case fourcc("RELA"):
        case fourcc("RELB"):
        case fourcc("RELC"):
        case fourcc("RELD"):
        case fourcc("REMI"):
        case fourcc("REMm"):
        case fourcc("REMs"):
        case fourcc("REOC"):
        case fourcc("REbb"):
        case fourcc("REca"):
        case fourcc("REcd"):
        case fourcc("REck"):
        case fourcc("REco"):
        case fourcc("REda"):
        case fourcc("REdr"):
        case fourcc("REdt"):
        case fourcc("REff"):
        case fourcc("REfs"):
        case fourcc("REfw"):
        case fourcc("REgm"):
        case fourcc("REgp"):
        case fourcc("REh1"):
        case fourcc("REh2"):
        case fourcc("REhf"):
        case fourcc("REhi"):
        case fourcc("REid"):
        case fourcc("REir"):
        case fourcc("REit"):
        case fourcc("REl1"):
        case fourcc("REl2"):
        case fourcc("REl3"):
        case fourcc("REle"):
        case fourcc("RElg"):
        case fourcc("RElm"):
        case fourcc("REls"):
        case fourcc("REm1"):
        case fourcc("REm2"):
        case fourcc("REm3"):
        case fourcc("REm4"):
        case fourcc("REm5"):
        case fourcc("REm6"):
        case fourcc("REm7"):
        case fourcc("REm8"):
        case fourcc("REm9"):
        case fourcc("REmc"):
        case fourcc("REmd"):
        case fourcc("REme"):
        case fourcc("REmg"):
        case fourcc("REmi"):
        case fourcc("REml"):
        case fourcc("REmo"):
        case fourcc("REoc"):
        case fourcc("REoe"):
        case fourcc("REog"):
        case fourcc("REoi"):
        case fourcc("REoo"):
        case fourcc("REph"):
        case fourcc("REre"):
        case fourcc("RErl"):
        case fourcc("RErs"):
        case fourcc("REs0"):
        case fourcc("REs5"):
        case fourcc("REs6"):
        case fourcc("REs7"):
        case fourcc("REsB"):
        case fourcc("REsE"):
        case fourcc("REsR"):
        case fourcc("REsd"):
        case fourcc("REsi"):
        case fourcc("REsl"):
        case fourcc("REt2"):
        case fourcc("REt3"):
        case fourcc("REua"):
        case fourcc("REwd"):
            return 4;
        case fourcc("REMl"):
        case fourcc("REMp"):
        case fourcc("REtr"):
            return 8;
        case fourcc("REve"):
            return 14;
        case fourcc("OVG6"):
        case fourcc("REMR"):
        case fourcc("REgr"):
        case fourcc("REor"):
        case fourcc("REsA"):
        case fourcc("REtv"):
            return 16;
        case fourcc("REmm"):
            return 32;
        case fourcc("REem"):
            return 46;
        case fourcc("OVG8"):
        case fourcc("OVH5"):
        case fourcc("OVH6"):
        case fourcc("OVH7"):
            return 48;
        case fourcc("RErt"):
            return 72;
        case fourcc("OVG1"):
            return 228;
        case fourcc("REss"):
            return 872;
        default:
            break;
    }
    if (brevantUtilUsesAudioValueTranslation(selector)) return sizeof(ValueTranslationRecord);
    if (brevantUtilIsCFStringProperty(selector)) return sizeof(void*);
    return 0;
}

ZARN_LINK_EXPORT uint32_t brevantUtilArrayPropertyFor(uint32_t selector) {
    switch (selector) {
        case fourcc("REL0"): return fourcc("REL1");
        case fourcc("REL4"): return fourcc("REL5");
        case fourcc("REOC"): return fourcc("REOD");
        case fourcc("REdr"): return fourcc("REdS");
        case fourcc("REgp"): return fourcc("REgQ");
        case fourcc("REit"): return fourcc("REiu");
        case fourcc("RElm"): return fourcc("REls");
        case fourcc("REmd"): return fourcc("REms");
        case fourcc("REmi"): return fourcc("REM1");
        case fourcc("REmo"): return fourcc("REos");
        case fourcc("REog"): return fourcc("REoh");
        case fourcc("RErl"): return fourcc("RErM");
        case fourcc("REs0"): return fourcc("REs1");
        case fourcc("REs7"): return fourcc("REs8");
        case fourcc("REsB"): return fourcc("REsC");
        case fourcc("REsE"): return fourcc("REsF");
        case fourcc("REsR"): return fourcc("REsS");
        case fourcc("REsl"): return fourcc("REsM");
        case fourcc("REua"): return fourcc("REub");
        case fourcc("csrc"): return fourcc("csc#");
        default: return 0;
    }
}

ZARN_LINK_EXPORT uint32_t brevantUtilCFStringRefPropertyFor(uint32_t selector) {
    switch (selector) {
        case fourcc("REL0"): return fourcc("REL2");
        case fourcc("REL4"): return fourcc("REL6");
        case fourcc("REOC"): return fourcc("REOE");
        case fourcc("REdr"): return fourcc("REdT");
        case fourcc("RElm"): return fourcc("REln");
        case fourcc("REmd"): return fourcc("REmn");
        case fourcc("REmi"): return fourcc("REM2");
        case fourcc("REmo"): return fourcc("REon");
        case fourcc("REog"): return fourcc("REoj");
        case fourcc("RErl"): return fourcc("RErN");
        case fourcc("REs0"): return fourcc("REs2");
        case fourcc("REs7"): return fourcc("REs9");
        case fourcc("REsB"): return fourcc("REsD");
        case fourcc("REsE"): return fourcc("REt0");
        case fourcc("REsR"): return fourcc("REsT");
        case fourcc("REsl"): return fourcc("REsN");
        case fourcc("REua"): return fourcc("REuc");
        case fourcc("csrc"): return fourcc("lcsn");
        default: return 0;
    }
}

bool brevantUtilValidSubDeviceID(uint32_t subDeviceID) { return subDeviceID == 0; }

uint32_t brevantUtilGetTransportedPropertySize(uint32_t selector) {
    if (selector == fourcc("REmc")) return 4;
    return brevantUtilGetPropertySize(selector);
}

}  // extern "C"
