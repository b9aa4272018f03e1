// TdCommon.h.
#include "surface/TdCommon.h"

#include "surface/TdDispatch.h"
#include "surface/TdLists.h"

namespace NTandel {

using dispatch::gTdCommonDispatchTable;
using dispatch::gTdRefCountedObjDispatchTable;
using fwd::StrIn;
using fwd::StrOut;

// Passes the operations shared by all wrappers to the library, each through its own dispatch table
// slot with the stored handle as first argument. Texts go in through StrIn and come back through
// StrOut, while numbers and pointers come back through their addresses. The status is handed to
// the caller unchanged. TdSharedPtr depends on retain and release to keep the library object alive
// while it holds a wrapper.
tERR TdRefCountedObj::retain() { return Forward(gTdRefCountedObjDispatchTable.TdRefCountedObjretain, m_handle); }

tERR TdRefCountedObj::release() { return Forward(gTdRefCountedObjDispatchTable.TdRefCountedObjrelease, m_handle); }

namespace {
auto& T = gTdCommonDispatchTable;
}

tERR TdCommon::GetSimpleFriendlyName(tTdString& name) {
    return Forward(T.TdCommonGetSimpleFriendlyName, m_handle, StrOut(name));
}

tERR TdCommon::GetSimplePersistenceID(tTdString& id) {
    return Forward(T.TdCommonGetSimplePersistenceID, m_handle, StrOut(id));
}

tERR TdCommon::GetFullPersistenceID(tTdString& id) {
    return Forward(T.TdCommonGetFullPersistenceID, m_handle, StrOut(id));
}

tERR TdCommon::GetAttribute(unsigned id, tTdString& value) {
    return Forward(T.TdCommonGetAttributeUint32String, m_handle, id, StrOut(value));
}

tERR TdCommon::GetAttribute(unsigned id, int& value) {
    return Forward(T.TdCommonGetAttributeUint32Int32V21, m_handle, id, &value);
}

// Gets the names and values as two parallel vectors and pairs them into bindings. The slot is
// tested first, so a missing entry returns before any vector is made.
tERR TdCommon::GetAllAttributes(std::vector<tOneAttributeBinding*>& out) {
    if (!Resolves(T.TdCommonGetAllAttributesV21)) return kTdUnresolved;
    TdDynVector<void*> names, values;
    const tERR status = Forward(T.TdCommonGetAllAttributesV21, m_handle, names.Body(), values.Body());
    TakenStrings nameTexts(names), valueTexts(values);  // taken over whatever the status
    // On a failed call out keeps its old content, so the status has to be checked before the list
    // is used.
    if (status == kTdOK) FillBindings(nameTexts, valueTexts, out);
    return status;
}

tERR TdCommon::SetAttribute2(unsigned id, int value, bool flag) {
    return Forward(T.TdCommonSetAttribute2Uint32Int32, m_handle, id, value, flag);
}

tERR TdCommon::SetAttribute2(unsigned id, const tTdString& value, bool flag) {
    return Forward(T.TdCommonSetAttribute2Uint32String, m_handle, id, StrIn(value), flag);
}

tERR TdCommon::DeleteAttribute2(unsigned id, bool flag) {
    return Forward(T.TdCommonDeleteAttribute2Uint32, m_handle, id, flag);
}

tERR TdCommon::GetAttribute(const tTdString& name, tTdString& value) {
    return Forward(T.TdCommonGetAttributeStringString, m_handle, StrIn(name), StrOut(value));
}

tERR TdCommon::GetAttribute(const tTdString& name, int& value) {
    return Forward(T.TdCommonGetAttributeStringInt32V21, m_handle, StrIn(name), &value);
}

tERR TdCommon::SetAttribute(const tTdString& name, const tTdString& value, unsigned flags) {
    return Forward(T.TdCommonSetAttributeStringString, m_handle, StrIn(name), StrIn(value), flags);
}

tERR TdCommon::SetAttribute(const tTdString& name, int value, unsigned flags) {
    return Forward(T.TdCommonSetAttributeStringInt32, m_handle, StrIn(name), value, flags);
}

tERR TdCommon::DeleteAttribute(const tTdString& name, unsigned flags) {
    return Forward(T.TdCommonDeleteAttributeString, m_handle, StrIn(name), flags);
}

// The id is signed here, while the reading and deleting overloads take it unsigned.
tERR TdCommon::SetAttribute(int id, int value, unsigned flags) {
    return Forward(T.TdCommonSetAttributeInt32Int32, m_handle, id, value, flags);
}

tERR TdCommon::SetAttribute(int id, const tTdString& value, unsigned flags) {
    return Forward(T.TdCommonSetAttributeInt32String, m_handle, id, StrIn(value), flags);
}

tERR TdCommon::DeleteAttribute(unsigned id, unsigned flags) {
    return Forward(T.TdCommonDeleteAttributeUint32, m_handle, id, flags);
}

int TdCommon::GetObjectType() {
    int type = 0;
    // The u suffix matches the unsigned overload exactly. The call is virtual, so an override of
    // GetAttribute also changes this result. A returned 0 may mean a failed read as well as a
    // stored 0.
    return GetAttribute(13u, type) == kTdOK ? type : 0;
}

tERR TdCommon::TdCommonCommand(unsigned command, unsigned a, unsigned b, unsigned& result, void* data1, void* data2) {
    return Forward(T.TdCommonTdCommonCommandV21, m_handle, command, a, b, &result, data1, data2);
}

// Null can mean a missing entry or a stored null; the overload below returns a status that tells
// them apart.
void* TdCommon::GetUserPointer() { return Call<void*>(nullptr, T.TdCommonGetUserPointerV21, m_handle); }

tERR TdCommon::GetUserPointer(void*& pointer) {
    return Forward(T.TdCommonGetUserPointerByRefV21, m_handle, &pointer);
}

tERR TdCommon::SetUserPointer(void* pointer) { return Forward(T.TdCommonSetUserPointer, m_handle, pointer); }

tERR TdCommon::ClearUserPointer() { return Forward(T.TdCommonClearUserPointer, m_handle); }

}  // namespace NTandel
