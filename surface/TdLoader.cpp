// TdDispatch.h: the loader.
#include "surface/TdDispatch.h"

#include "platform/foundation/DynamicLibrary.h"

namespace NTandel {

namespace {
zarn::kit::DynamicLibrary& library() {
    // Named once, at the first resolve; opened by the first call that finds it, never closed.
    static zarn::kit::DynamicLibrary lib(zarn::kit::DynamicLibrary::resolveName("libTandel2", "ZARN_TANDEL_LIB"));
    return lib;
}
}  // namespace

void* GetFuncPtrFromFactory(const char* name, tERR* err) {
    if (err) *err = kTdOK;
    zarn::kit::DynamicLibrary::Status status = zarn::kit::DynamicLibrary::Status::NotLoaded;
    void* address = library().symbol(name, &status);
    if (!address && err) *err = status == zarn::kit::DynamicLibrary::Status::NotLoaded ? kTdLibraryMissing : kTdEntryMissing;
    return address;
}

}  // namespace NTandel
