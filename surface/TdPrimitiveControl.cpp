// TdPrimitiveControl.h.
#include "surface/TdPrimitiveControl.h"

#include "surface/TdBrowser.h"
#include "surface/TdControl.h"
#include "surface/TdDispatch.h"

namespace NTandel {

using fwd::PtrOut;
using fwd::StrIn;
using fwd::StrOut;
using fwd::VecIn;

namespace {
// Slots common to all primitive kinds; entries of a single kind come from the tables named further
// down.
auto& T = dispatch::gTdPrimitiveControlDispatchTable;
}

// The 16-bit size is widened to uint32_t for the library, as are the indexes in the methods below.
tERR TdPrimitiveControl::Initialize(tTYP type, unsigned short size) {
    return Forward(T.TdPrimitiveControlInitializeV21, m_handle, type, uint32_t(size));
}

// The first argument of Call is the answer when the library cannot be asked, so false means either
// "no" or "not known".
bool TdPrimitiveControl::IsInitializedByProcessorModeler() const {
    return Call(false, T.TdPrimitiveControlIsInitializedByProcessorModeler, m_handle);
}

// The LoadValueAt overloads differ in the value type, and each has its own library entry. The
// index comes first here, whereas the Change methods take it last.
tERR TdPrimitiveControl::LoadValueAt(unsigned short index, const tTdString& text) {
    return Forward(T.TdPrimitiveControlLoadValueAtString, m_handle, uint32_t(index), StrIn(text));
}

tERR TdPrimitiveControl::ChangeText(const tTdString& text, unsigned short index) {
    return Forward(T.TdPrimitiveControlChangeText, m_handle, StrIn(text), uint32_t(index));
}

// Three texts of different lengths for one value, from shortest to longest. They share one type,
// so a wrong order still compiles.
tERR TdPrimitiveControl::ChangeText(const tTdString& text4, const tTdString& text8, const tTdString& textLong,
                                    unsigned short index) {
    return Forward(T.TdPrimitiveControlChangeTextStrings48Long, m_handle, StrIn(text4), StrIn(text8),
                   StrIn(textLong), uint32_t(index));
}

// Nothing here presets `index`; read it only after checking the status.
tERR TdPrimitiveControl::GetIndexForValue(int value, unsigned short& index) const {
    return Forward(T.TdPrimitiveControlGetIndexForValueInt32V21, m_handle, value, &index);
}

tERR TdPrimitiveControl::GetIndexForValue(float value, unsigned short& index) const {
    return Forward(T.TdPrimitiveControlGetIndexForValueFloatV21, m_handle, value, &index);
}

// The library entry has a three-text form; the value searched for goes in the first place.
tERR TdPrimitiveControl::GetIndexForValue(const std::wstring& value, unsigned short& index) const {
    return Forward(T.TdPrimitiveControlGetIndexForValueString, m_handle, StrIn(value), StrIn(L""), StrIn(L""), &index);
}

// Only the float table takes a mode; the overload for int values has none.
tERR TdPrimitiveControl::LoadValueTable(const std::vector<float>& values, int mode) {
    return Forward(T.TdPrimitiveControlLoadValueTableFloatV21, m_handle, VecIn<float>(values), mode);
}

tERR TdPrimitiveControl::LoadValueTable(const std::vector<int>& values) {
    return Forward(T.TdPrimitiveControlLoadValueTableInt32, m_handle, VecIn<int>(values));
}

// Sends just the two ends; the values between them are not computed here. Nothing on this side
// requires `from` to be the smaller one.
tERR TdPrimitiveControl::LoadValueTableInterpolated(float from, float to, int mode) {
    return Forward(T.TdPrimitiveControlLoadValueTableInterpolatedFloatV21, m_handle, from, to, mode);
}

tERR TdPrimitiveControl::LoadValueTableInterpolated(int from, int to) {
    return Forward(T.TdPrimitiveControlLoadValueTableInterpolatedInt32, m_handle, from, to);
}

tERR TdPrimitiveControl::LoadValueAt(unsigned short index, float value, int mode) {
    return Forward(T.TdPrimitiveControlLoadValueAtFloatV21, m_handle, uint32_t(index), value, mode);
}

// The argument count separates this from the float form when a mode is given: (2, 5.0f, 1) cannot
// reach this overload.
tERR TdPrimitiveControl::LoadValueAt(unsigned short index, int value) {
    return Forward(T.TdPrimitiveControlLoadValueAtInt32, m_handle, uint32_t(index), value);
}

tERR TdPrimitiveControl::LoadValueAt(unsigned short index, const tTdString& text4, const tTdString& text8,
                                     const tTdString& textLong) {
    return Forward(T.TdPrimitiveControlLoadValueAtStrings48Long, m_handle, uint32_t(index), StrIn(text4), StrIn(text8),
                   StrIn(textLong));
}

// The size comes back in 16 bits, so 65535 is the largest value a caller can see.
tERR TdPrimitiveControl::GetValueTableSize(unsigned short& size) {
    return Forward(T.TdPrimitiveControlGetValueTableSizeV21, m_handle, &size);
}

tERR TdPrimitiveControl::GetVirtualValueTableSize(unsigned short& size) {
    return Forward(T.TdPrimitiveControlGetVirtualValueTableSizeV21, m_handle, &size);
}

tERR TdPrimitiveControl::GetValueType(tTYP& type) { return Forward(T.TdPrimitiveControlGetValueTypeV21, m_handle, &type); }

// The type of the caller's variable chooses the overload, and with it the library entry: a float
// variable reads a float, an int variable an int. The variable must match exactly, since a
// non-const reference does not convert.
tERR TdPrimitiveControl::GetValueAt(unsigned short index, float& value) {
    return Forward(T.TdPrimitiveControlGetValueAtFloatV21, m_handle, uint32_t(index), &value);
}

tERR TdPrimitiveControl::GetValueAt(unsigned short index, int& value) {
    return Forward(T.TdPrimitiveControlGetValueAtInt32V21, m_handle, uint32_t(index), &value);
}

// `length` goes to the library unchanged; the text is not shortened here.
tERR TdPrimitiveControl::GetValueAt(unsigned short index, tTdString& text, tSTRLEN length) {
    return Forward(T.TdPrimitiveControlGetValueAtString, m_handle, uint32_t(index), StrOut(text), length);
}

tERR TdPrimitiveControl::GetCurrentIndex(unsigned short& index) {
    return Forward(T.TdPrimitiveControlGetCurrentIndexV21, m_handle, &index);
}

// The time stamp is passed on as given; no clock is read here.
tERR TdPrimitiveControl::SetCurrentIndex(unsigned short index, unsigned int timeStamp) {
    return Forward(T.TdPrimitiveControlSetCurrentIndex, m_handle, uint32_t(index), timeStamp);
}

// The delta is signed and must be widened as signed: -1 stays -1. Taken through unsigned short, as
// the indexes are, it would become 65535.
tERR TdPrimitiveControl::AdjustCurrentIndexByDelta(short delta) {
    return Forward(T.TdPrimitiveControlAdjustCurrentIndexByDelta, m_handle, int32_t(delta));
}

tERR TdPrimitiveControl::GetCurrentValue(float& value) {
    return Forward(T.TdPrimitiveControlGetCurrentValueFloatV21, m_handle, &value);
}

tERR TdPrimitiveControl::GetCurrentValue(int& value) {
    return Forward(T.TdPrimitiveControlGetCurrentValueInt32V21, m_handle, &value);
}

tERR TdPrimitiveControl::GetCurrentValue(tTdString& text, tSTRLEN length) {
    return Forward(T.TdPrimitiveControlGetCurrentValueString, m_handle, StrOut(text), length);
}

// Pass 0.5f, not 0.5: a double converts equally well to float and to int, so the call would be
// ambiguous and not compile.
tERR TdPrimitiveControl::SetCurrentValue(float value) {
    return Forward(T.TdPrimitiveControlSetCurrentValueFloat, m_handle, value);
}

tERR TdPrimitiveControl::SetCurrentValue(int value) {
    return Forward(T.TdPrimitiveControlSetCurrentValueInt32, m_handle, value);
}

// The int overload below goes to another entry, so AdjustCurrentValueByDelta(1) and
// AdjustCurrentValueByDelta(1.0f) are different library calls.
tERR TdPrimitiveControl::AdjustCurrentValueByDelta(float delta) {
    return Forward(T.TdPrimitiveControlAdjustCurrentValueByDeltaFloat, m_handle, delta);
}

tERR TdPrimitiveControl::AdjustCurrentValueByDelta(int delta) {
    return Forward(T.TdPrimitiveControlAdjustCurrentValueByDeltaInt32, m_handle, delta);
}

// The Request methods have entries of their own, apart from SetCurrentIndex and SetCurrentValue. A
// status of 0 reports on the request; read the index back if you need to know the outcome.
tERR TdPrimitiveControl::RequestToChangeIndex(unsigned short index) {
    return Forward(T.TdPrimitiveControlRequestToChangeIndex, m_handle, uint32_t(index));
}

tERR TdPrimitiveControl::RequestToChangeIndexTimeStamp(unsigned short index, unsigned int timeStamp) {
    return Forward(T.TdPrimitiveControlRequestToChangeIndexTimeStamp, m_handle, uint32_t(index), timeStamp);
}

// Signed widening again, so that a request to step back by 1 arrives as -1.
tERR TdPrimitiveControl::RequestToAdjustCurrentIndexByDelta(short delta) {
    return Forward(T.TdPrimitiveControlRequestToAdjustCurrentIndexByDelta, m_handle, int32_t(delta));
}

// The type is in the name and not in an overload, so arguments convert silently: 3 is sent here as
// 3.0f, and 2.7f given to RequestToChangeIntValue is sent as 2.
tERR TdPrimitiveControl::RequestToChangeFloatValue(float value) {
    return Forward(T.TdPrimitiveControlRequestToChangeFloatValue, m_handle, value);
}

tERR TdPrimitiveControl::RequestToChangeIntValue(int value) {
    return Forward(T.TdPrimitiveControlRequestToChangeIntValue, m_handle, value);
}

tERR TdPrimitiveControl::RequestToChangeStringValues(const tTdString& text4, const tTdString& text8,
                                                     const tTdString& textLong) {
    return Forward(T.TdPrimitiveControlRequestToChangeStringValues, m_handle, StrIn(text4), StrIn(text8),
                   StrIn(textLong));
}

bool TdPrimitiveControl::IsAlgorithmic() { return Call(false, T.TdPrimitiveControlIsAlgorithmic, m_handle); }

// Gives 0 when the library cannot be asked. The int32_t in the fallback fixes the type in which
// the answer is read.
int TdPrimitiveControl::GetAlgorithmId() { return Call(int32_t(0), T.TdPrimitiveControlGetAlgorithmId, m_handle); }

// ForwardOr answers kTdOK when the library lacks the entry, so kTdOK does not prove that the ID
// was stored; GetAlgorithmId can confirm it.
tERR TdPrimitiveControl::SetAlgorithmId(int id) {
    return ForwardOr(kTdOK, T.TdPrimitiveControlSetAlgorithmIdV21, m_handle, id);
}

bool TdPrimitiveControl::IsValueIsCalculatedByTable() {
    return Call(false, T.TdPrimitiveControlIsValueIsCalculatedByTable, m_handle);
}

// Also counts as done when the entry is missing; IsValueIsCalculatedByTable then answers false
// whatever was set.
tERR TdPrimitiveControl::SetValueIsCalculatedByTable(bool calculated) {
    return ForwardOr(kTdOK, T.TdPrimitiveControlSetValueIsCalculatedByTable, m_handle, calculated);
}

// The value comes first and the index last, the reverse of LoadValueAt: (3, 7) puts value 3 at
// index 7, while LoadValueAt(3, 7) puts value 7 at index 3. With int values both orders compile.
tERR TdPrimitiveControl::ChangeAlgorithmicValueAt(float value, unsigned short index) {
    return Forward(T.TdPrimitiveControlChangeAlgorithmicValueAtFloat, m_handle, value, uint32_t(index));
}

tERR TdPrimitiveControl::ChangeAlgorithmicValueAt(int value, unsigned short index) {
    return Forward(T.TdPrimitiveControlChangeAlgorithmicValueAtInt32, m_handle, value, uint32_t(index));
}

tERR TdPrimitiveControl::ChangeAlgorithmicTextAt(const tTdString& text, unsigned short index) {
    return Forward(T.TdPrimitiveControlChangeAlgorithmicTextAtString, m_handle, StrIn(text), uint32_t(index));
}

// Same text order as in the three-text ChangeText, with the index last.
tERR TdPrimitiveControl::ChangeAlgorithmicTextAt(const tTdString& text4, const tTdString& text8,
                                                 const tTdString& textLong, unsigned short index) {
    return Forward(T.TdPrimitiveControlChangeAlgorithmicTextAtStrings48Long, m_handle, StrIn(text4), StrIn(text8),
                   StrIn(textLong), uint32_t(index));
}

// Only the table's handle is passed on. The primitive keeps no pointer to the table here, so
// IsUsingAlternateTable has to ask the library.
tERR TdPrimitiveControl::SetAlternateTable(TdPrimitiveTable& table) {
    return Forward(T.TdPrimitiveControlSetAlternateTable, m_handle, table.GetHandle());
}

tERR TdPrimitiveControl::DetachFromAlternateTable() {
    return Forward(T.TdPrimitiveControlDetachFromAlternateTable, m_handle);
}

bool TdPrimitiveControl::IsUsingAlternateTable() {
    return Call(false, T.TdPrimitiveControlIsUsingAlternateTable, m_handle);
}

tERR TdPrimitiveControl::Freeze() { return Forward(T.TdPrimitiveControlFreeze, m_handle); }
tERR TdPrimitiveControl::Thaw() { return Forward(T.TdPrimitiveControlThaw, m_handle); }
tERR TdPrimitiveControl::Refresh() { return Forward(T.TdPrimitiveControlRefresh, m_handle); }
// Unlike the three calls above, a missing Reset entry is answered with kTdOK.
tERR TdPrimitiveControl::Reset() { return ForwardOr(kTdOK, T.TdPrimitiveControlReset, m_handle); }

// The flag is negative: true turns the callbacks off, false turns them on again.
tERR TdPrimitiveControl::DisableStateChangeCallbacks(bool disable) {
    return ForwardOr(kTdOK, T.TdPrimitiveControlDisableStateChangeCallbacks, m_handle, disable);
}

tERR TdPrimitiveControl::MakeConfirmationCallback(bool make) {
    return ForwardOr(kTdOK, T.TdPrimitiveControlMakeConfirmationCallback, m_handle, make);
}

// Answering 0 without the library, these write a defined value rather than leave the caller's.
tERR TdPrimitiveControl::GetMakeConfirmationCallbackStatus(bool& make) {
    // Checked first because a plain ForwardOr would answer kTdOK with `make` unset. The comma
    // expression stores false and then returns kTdOK.
    if (!Resolves(T.TdPrimitiveControlGetMakeConfirmationCallbackStatusV21)) return make = false, kTdOK;
    return Forward(T.TdPrimitiveControlGetMakeConfirmationCallbackStatusV21, m_handle, &make);
}

tERR TdPrimitiveControl::GetId(unsigned int& id) { return Forward(T.TdPrimitiveControlGetIdV21, m_handle, &id); }

// The parent comes back as a raw pointer that carries no ownership; do not delete it.
tERR TdPrimitiveControl::GetParent(TdControl*& parent) {
    return Forward(T.TdPrimitiveControlGetParent, m_handle, PtrOut<TdControl>(parent));
}

tERR TdPrimitiveControl::GetParentMemberControlId(unsigned int& id) {
    // Same pattern as for the confirmation status: without the entry the caller gets ID 0 and
    // kTdOK, which looks the same as a real answer of 0.
    if (!Resolves(T.TdPrimitiveControlGetParentMemberControlIdV21)) return id = 0, kTdOK;
    return Forward(T.TdPrimitiveControlGetParentMemberControlIdV21, m_handle, &id);
}

// `browser` may be null; the library then writes into `ignored`, so it has a valid place to write
// in both cases.
tERR TdPrimitiveControl::GetTdPrimitiveControlBrowser(TdPrimitiveControlBrowser** browser) {
    TdPrimitiveControlBrowser* ignored = nullptr;
    // Both branches of the conditional are lvalues of the same type, so the result refers to the
    // caller's own pointer and not to a copy.
    return Forward(T.TdPrimitiveControlGetTdPrimitiveControlBrowser, m_handle,
                   PtrOut<TdPrimitiveControlBrowser>(browser ? *browser : ignored));
}

// The three AssignTo overloads choose the library entry by the kind of target: a browser or
// another primitive goes as its handle, a name as text.
tERR TdPrimitiveControl::AssignTo(const TdPrimitiveControlBrowser& browser) {
    return Forward(T.TdPrimitiveControlAssignToPrimitiveControlBrowser, m_handle, browser.GetHandle());
}

tERR TdPrimitiveControl::AssignTo(const TdPrimitiveControl& primitive) {
    return Forward(T.TdPrimitiveControlAssignToPrimitiveControl, m_handle, primitive.GetHandle());
}

tERR TdPrimitiveControl::AssignTo(const tTdString& name) {
    return Forward(T.TdPrimitiveControlAssignToString, m_handle, StrIn(name));
}

tERR TdPrimitiveControl::GetPersistenceIDForAssignedControl(tTdString& id) {
    return Forward(T.TdPrimitiveControlGetPersistenceIDForAssignedControl, m_handle, StrOut(id));
}

tERR TdPrimitiveControl::SetUserVisibleName(const tTdString& name) {
    return Forward(T.TdPrimitiveControlSetUserVisibleName, m_handle, StrIn(name));
}

tERR TdPrimitiveControl::SetSimpleFriendlyName(const tTdString& name) {
    return Forward(T.TdPrimitiveControlSetSimpleFriendlyName, m_handle, StrIn(name));
}

tERR TdPrimitiveControl::SetPersistenceID(const tTdString& id) {
    return Forward(T.TdPrimitiveControlSetPersistenceID, m_handle, StrIn(id));
}

// Both data pointers are passed raw for every command. TdNode::TdNodeCommand, in contrast,
// converts strings and objects for commands 0 and 1.
tERR TdPrimitiveControl::TdPrimitiveControlCommand(unsigned command, unsigned a, unsigned b, unsigned& result,
                                                   void* data1, void* data2) {
    return Forward(T.TdPrimitiveControlCommandV21, m_handle, command, a, b, &result, data1, data2);
}

// Records `wrapper` as the client object for `handle`. The library knows it only as void*, so it
// must be stored as the type that readers such as FillObjectList cast it back to. There is no
// status to check.
void TdPrimitiveControl::SetClientWrapper(void* handle, void* wrapper) {
    CallVoid(T.TdPrimitiveControlSetClientWrapper, handle, wrapper);
}

// ---- Kinds ---------------------------------------------------------------------------------------

#define TD_PRIMITIVE_KIND_LIFE_IMPL(K) \
    K::K() { \
        m_handle = Call<void*>(nullptr, dispatch::g##K##DispatchTable.K##Constructor, static_cast<void*>(this)); \
    } \
    K::K(void* handle) : TdPrimitiveControl(handle) {} \
    K::~K() { \
        if (m_owns && m_handle) Forward(dispatch::g##K##DispatchTable.K##Destructor, m_handle); \
        m_handle = nullptr; \
    } \
    tERR K::GetType(tPRM& type) const { return Forward(dispatch::g##K##DispatchTable.K##GetTypeV21, m_handle, &type); }

// Each line generates both constructors, the destructor and GetType for one kind by pasting names:
// TdPrimitiveKnob uses gTdPrimitiveKnobDispatchTable and its slot TdPrimitiveKnobConstructor. A
// new kind needs a table and slots named that way. The destructor destroys the library object only
// if m_owns is set, and it does so here because each kind has its own destructor entry. It then
// clears the handle before the base destructor runs.
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveAutomationStatus)
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveBitmapDisplay)
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveGraph)
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveJoystick)
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveKnob)
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveLed)
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveMeter)
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveSlider)
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveSwitch)
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveTextDisplay)
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveTrackball)
TD_PRIMITIVE_KIND_LIFE_IMPL(TdPrimitiveWheel)

namespace {
// Tables of the kinds with methods of their own. Led, Slider and TextDisplay have none below and
// need only the generated members.
auto& Aut = dispatch::gTdPrimitiveAutomationStatusDispatchTable;
auto& Bmp = dispatch::gTdPrimitiveBitmapDisplayDispatchTable;
auto& Gr = dispatch::gTdPrimitiveGraphDispatchTable;
auto& Joy = dispatch::gTdPrimitiveJoystickDispatchTable;
auto& Kn = dispatch::gTdPrimitiveKnobDispatchTable;
auto& Me = dispatch::gTdPrimitiveMeterDispatchTable;
auto& Sw = dispatch::gTdPrimitiveSwitchDispatchTable;
auto& Tb = dispatch::gTdPrimitiveTrackballDispatchTable;
auto& Wh = dispatch::gTdPrimitiveWheelDispatchTable;
}  // namespace

tERR TdPrimitiveAutomationStatus::GetAutomationMode(tAUT& mode) {
    return Forward(Aut.TdPrimitiveAutomationStatusGetAutomationModeV21, m_handle, &mode);
}
tERR TdPrimitiveAutomationStatus::SetAutomationMode(tAUT mode) {
    return Forward(Aut.TdPrimitiveAutomationStatusSetAutomationModeV21, m_handle, mode);
}

// Takes a pointer, so null is allowed and is sent as a null handle; SetAlternateTable takes a
// reference and has no such case.
tERR TdPrimitiveBitmapDisplay::SetBitmapTable(TdBitmapTable* table) {
    return Forward(Bmp.TdPrimitiveBitmapDisplaySetBitmapTable, m_handle, HandleOf(table));
}

// False is also the answer when the library cannot be asked, so it does not prove that something
// is drawn.
bool TdPrimitiveGraph::GetGraphIsCleared() { return Call(false, Gr.TdPrimitiveGraphGetGraphIsCleared, m_handle); }
bool TdPrimitiveGraph::GetPointIsCleared() { return Call(false, Gr.TdPrimitiveGraphGetPointIsCleared, m_handle); }
tERR TdPrimitiveGraph::GetPointColor(unsigned int& c) { return Forward(Gr.TdPrimitiveGraphGetPointColorV21, m_handle, &c); }
tERR TdPrimitiveGraph::SetPointColor(unsigned int c) { return Forward(Gr.TdPrimitiveGraphSetPointColor, m_handle, c); }
tERR TdPrimitiveGraph::GetPointStyle(tPointStyle& s) { return Forward(Gr.TdPrimitiveGraphGetPointStyleV21, m_handle, &s); }
tERR TdPrimitiveGraph::SetPointStyle(tPointStyle s) { return Forward(Gr.TdPrimitiveGraphSetPointStyleV21, m_handle, s); }
tERR TdPrimitiveGraph::GetCurveColor(unsigned int& c) { return Forward(Gr.TdPrimitiveGraphGetCurveColorV21, m_handle, &c); }
tERR TdPrimitiveGraph::SetCurveColor(unsigned int c) { return Forward(Gr.TdPrimitiveGraphSetCurveColor, m_handle, c); }
tERR TdPrimitiveGraph::GetCurveStyle(tCurveStyle& s) { return Forward(Gr.TdPrimitiveGraphGetCurveStyleV21, m_handle, &s); }
tERR TdPrimitiveGraph::SetCurveStyle(tCurveStyle s) { return Forward(Gr.TdPrimitiveGraphSetCurveStyle, m_handle, s); }

// The library returns two separate floats, which are written straight into the fields of `point`,
// x first.
tERR TdPrimitiveGraph::GetPoint(tPoint& point) {
    return Forward(Gr.TdPrimitiveGraphGetPointV21, m_handle, fwd::ValOut<float>(point.x), fwd::ValOut<float>(point.y));
}

tERR TdPrimitiveGraph::DrawPoint(tPoint point) { return Forward(Gr.TdPrimitiveGraphDrawPointV21, m_handle, point.x, point.y); }
tERR TdPrimitiveGraph::ClearPoint() { return Forward(Gr.TdPrimitiveGraphClearPoint, m_handle); }
tERR TdPrimitiveGraph::ClearCurve() { return Forward(Gr.TdPrimitiveGraphClearCurve, m_handle); }

// The curve arrives as two lists, one per axis. On failure `points` keeps its old content, because
// it is cleared only after the status check.
tERR TdPrimitiveGraph::GetCurve(std::vector<tPoint>& points) {
    TdDynVector<float> xs, ys;
    const tERR status = Forward(Gr.TdPrimitiveGraphGetCurve, m_handle, xs.Body(), ys.Body());
    if (status != kTdOK) return status;
    points.clear();
    points.resize(xs.Count());
    // Pairs the lists by position: xs {1, 2} and ys {3, 4} give (1, 3) and (2, 4). The length of
    // xs sets the number of points.
    for (uint32_t i = 0; i < xs.Count(); ++i) points[i] = tPoint{xs.At(i), ys.At(i)};
    return status;
}

// The reverse of GetCurve: points (1, 3) and (2, 4) are sent as xs {1, 2} and ys {3, 4}. `points`
// is only read, although the reference is not const.
tERR TdPrimitiveGraph::DrawCurve(std::vector<tPoint>& points) {
    std::vector<float> xs, ys;
    xs.reserve(points.size());
    ys.reserve(points.size());
    // Both pushes belong to the same loop step through the comma, which keeps the two lists
    // equally long. An empty curve sends two empty lists.
    for (const tPoint& p : points) xs.push_back(p.x), ys.push_back(p.y);
    return Forward(Gr.TdPrimitiveGraphDrawCurve, m_handle, VecIn<float>(xs), VecIn<float>(ys));
}

tERR TdPrimitiveGraph::GetBitmapPointSize(tPoint& size) {
    return Forward(Gr.TdPrimitiveGraphGetBitmapPointSizeV21, m_handle, fwd::ValOut<float>(size.x),
                   fwd::ValOut<float>(size.y));
}

// A null table is sent as a null handle, here and in LoadBitmapBackground.
tERR TdPrimitiveGraph::LoadBitmapPoint(TdBitmapTable* table) {
    return Forward(Gr.TdPrimitiveGraphLoadBitmapPoint, m_handle, HandleOf(table));
}

tERR TdPrimitiveGraph::GetBitmapBackgroundSize(tPoint& size) {
    return Forward(Gr.TdPrimitiveGraphGetBitmapBackgroundSizeV21, m_handle, fwd::ValOut<float>(size.x),
                   fwd::ValOut<float>(size.y));
}

tERR TdPrimitiveGraph::LoadBitmapBackground(TdBitmapTable* table) {
    return Forward(Gr.TdPrimitiveGraphLoadBitmapBackground, m_handle, HandleOf(table));
}

// Columns first, then rows, the same order as in Initialize below.
tERR TdPrimitiveJoystick::GetValueTableDimensions(unsigned short& columns, unsigned short& rows) {
    return Forward(Joy.TdPrimitiveJoystickGetValueTableDimensionsV21, m_handle, &columns, &rows);
}

// A joystick table has two dimensions, so this goes to its own entry and not to the common
// Initialize with its single size.
tERR TdPrimitiveJoystick::Initialize(tTYP type, unsigned short columns, unsigned short rows) {
    return Forward(Joy.TdPrimitiveJoystickInitializePositionV21, m_handle, type, uint32_t(columns), uint32_t(rows));
}

tERR TdPrimitiveKnob::GetPositionRingIndex(unsigned int& i) { return Forward(Kn.TdPrimitiveKnobGetPositionRingIndexV21, m_handle, &i); }
tERR TdPrimitiveKnob::SetPositionRingIndex(unsigned int i) { return Forward(Kn.TdPrimitiveKnobSetPositionRingIndex, m_handle, i); }
// Ring index, override and mode are separate settings in the library. Setting one here does not
// touch the others, so a caller that needs a combination has to make each call.
tERR TdPrimitiveKnob::GetPositionRingOverride(bool& on) { return Forward(Kn.TdPrimitiveKnobGetPositionRingOverrideV21, m_handle, &on); }
tERR TdPrimitiveKnob::SetPositionRingOverride(bool on) { return Forward(Kn.TdPrimitiveKnobSetPositionRingOverride, m_handle, on); }
tERR TdPrimitiveKnob::GetPositionRingMode(tRING& m) { return Forward(Kn.TdPrimitiveKnobGetPositionRingModeV21, m_handle, &m); }
tERR TdPrimitiveKnob::SetPositionRingMode(tRING m) { return Forward(Kn.TdPrimitiveKnobSetPositionRingModeV21, m_handle, m); }
tERR TdPrimitiveKnob::GetNumberOfRotations(unsigned int& r) { return Forward(Kn.TdPrimitiveKnobGetNumberOfRotationsV21, m_handle, &r); }
tERR TdPrimitiveKnob::SetNumberOfRotations(unsigned int r) { return Forward(Kn.TdPrimitiveKnobSetNumberOfRotations, m_handle, r); }

tERR TdPrimitiveMeter::GetMeterPositionMode(tMETER& m) { return Forward(Me.TdPrimitiveMeterGetMeterPositionModeV21, m_handle, &m); }
tERR TdPrimitiveMeter::SetMeterPositionMode(tMETER m) { return Forward(Me.TdPrimitiveMeterSetMeterPositionModeV21, m_handle, m); }
// Role, position mode and meter type have different enum types, so the compiler catches a value
// meant for one of the others.
tERR TdPrimitiveMeter::GetRole(tMTR& r) { return Forward(Me.TdPrimitiveMeterGetRoleV21, m_handle, &r); }
tERR TdPrimitiveMeter::SetRole(tMTR r) { return Forward(Me.TdPrimitiveMeterSetRoleV21, m_handle, r); }
tERR TdPrimitiveMeter::GetMeterType(tMETERTYPE& t) { return Forward(Me.TdPrimitiveMeterGetMeterTypeV21, m_handle, &t); }
tERR TdPrimitiveMeter::SetMeterType(tMETERTYPE t) { return Forward(Me.TdPrimitiveMeterSetMeterTypeV21, m_handle, t); }

tERR TdPrimitiveSwitch::GetSwitchMode(tSWITCH& m) { return Forward(Sw.TdPrimitiveSwitchGetSwitchModeV21, m_handle, &m); }
tERR TdPrimitiveSwitch::SetSwitchMode(tSWITCH m) { return Forward(Sw.TdPrimitiveSwitchSetSwitchModeV21, m_handle, m); }

// The movement is signed on both axes and is passed on unscaled, together with the speed.
tERR TdPrimitiveTrackball::TrackballMoved(int dx, int dy, float speed) {
    return Forward(Tb.TdPrimitiveTrackballTrackballMoved, m_handle, dx, dy, speed);
}
tERR TdPrimitiveTrackball::GetNumTicksPerRevolution(unsigned int& t) {
    return Forward(Tb.TdPrimitiveTrackballGetNumTicksPerRevolutionV21, m_handle, &t);
}
tERR TdPrimitiveTrackball::SetNumTicksPerRevolution(unsigned int t) {
    return Forward(Tb.TdPrimitiveTrackballSetNumTicksPerRevolution, m_handle, t);
}

tERR TdPrimitiveWheel::SetSurfaceWheelDetails(unsigned int a, unsigned int b) {
    return Forward(Wh.TdPrimitiveWheelSetSurfaceWheelDetails, m_handle, a, b);
}
// The ticks are signed but the number per coarse tick is unsigned, so cast before multiplying:
// with 32-bit values, -2 times 4u gives 4294967288 and not -8.
tERR TdPrimitiveWheel::GetCoarseTicksMoved(int& t) { return Forward(Wh.TdPrimitiveWheelGetCoarseTicksMoved, m_handle, &t); }
tERR TdPrimitiveWheel::GetNumTicksPerCoarseTick(unsigned int& t) {
    return Forward(Wh.TdPrimitiveWheelGetNumTicksPerCoarseTick, m_handle, &t);
}
tERR TdPrimitiveWheel::GetUseSurfaceUpdateBatching(bool& on) {
    return Forward(Wh.TdPrimitiveWheelGetUseSurfaceUpdateBatching, m_handle, &on);
}
tERR TdPrimitiveWheel::SetUseSurfaceUpdateBatching(bool on) {
    return Forward(Wh.TdPrimitiveWheelSetUseSurfaceUpdateBatching, m_handle, on);
}
// `ticks` is signed, so the sign gives the direction; nothing is summed up or scaled here.
tERR TdPrimitiveWheel::WheelMoved(int ticks, float speed) { return Forward(Wh.TdPrimitiveWheelWheelMoved, m_handle, ticks, speed); }
tERR TdPrimitiveWheel::GetNumTicksPerRevolution(unsigned int& t) {
    return Forward(Wh.TdPrimitiveWheelGetNumTicksPerRevolutionV21, m_handle, &t);
}
tERR TdPrimitiveWheel::SetNumTicksPerRevolution(unsigned int t) {
    return Forward(Wh.TdPrimitiveWheelSetNumTicksPerRevolution, m_handle, t);
}

}  // namespace NTandel
