// One row per entry of the entry table: a wrapper call that must reach that entry, the arguments
// the entry must get (as the double logs them), and what the call answers without the library.
// Shared by the forwarding test (against the double) and the library-absent test.
#pragma once

#include "surface/Tandel.h"
#include "surface/TdBrowser.h"
#include "surface/TdControl.h"
#include "surface/TdFactory.h"
#include "surface/TdGroup.h"
#include "surface/TdNode.h"
#include "surface/TdPrimitiveControl.h"
#include "surface/TdProcessor.h"

#include <cinttypes>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace surfacetest {

using namespace NTandel;

// ---- Expected arguments, written as the double logs them -------------------------------------------

inline std::string hx(const void* p) {
    // The longest text is 19 bytes: two for the tag, up to 16 hex digits for a 64-bit address, and
    // the terminator.
    char b[32];
    // PRIxPTR prints lowercase hex with no 0x and no leading zeros. fake(1) is 0xFA0000 + 1 *
    // 0x10, so it reads "p:fa0010", and a null pointer reads "p:0". The double has to log pointers
    // in just this form for the texts to match.
    std::snprintf(b, sizeof b, "p:%" PRIxPTR, reinterpret_cast<uintptr_t>(p));
    // The return type copies the buffer into a std::string, so nothing refers to b after the
    // function ends.
    return b;
}
// The handle is read when H runs, not when the table is built, so a row that calls H after the
// wrapper call sees whatever handle the object holds by then. A wrapper with a null handle gives
// "p:0".
inline std::string H(const TdRefCountedObj& o) { return hx(o.GetHandle()); }
// This overload lets a row write H(x) for a browser as well. The text has the same form for both,
// so only the handle value tells which object was passed.
inline std::string H(const TdBrowser& b) { return hx(b.GetHandle()); }
// The tag is part of the comparison: u(3) gives "u:3" and i(3) gives "i:3", so a row also fixes
// whether an integer is logged as signed or unsigned. A negative argument would wrap here, -1
// becoming 18446744073709551615, so negative values belong in i().
inline std::string u(uint64_t v) { return "u:" + std::to_string(v); }
// Takes 64 bits so that any int32 or int16 argument widens without loss; i(-9) gives "i:-9".
inline std::string i(int64_t v) { return "i:" + std::to_string(v); }
// Prints like u() but under its own tag. The one row that uses it is the
// TandelManagerInitializeV21 row, for its second argument: q(26) gives "q:26", which would not
// match "u:26".
inline std::string q(uint64_t v) { return "q:" + std::to_string(v); }
// A flag has a tag of its own, so a bool logged as an integer, "i:1" or "u:1", does not match
// "b:1".
inline std::string b(bool v) { return v ? "b:1" : "b:0"; }
inline std::string f(float v) {
    char s[32];
    // %g keeps six significant digits and drops trailing zeros: -48.0f gives "f:-48", 0.25f gives
    // "f:0.25" and 1.0f gives "f:1". Floats that differ only beyond the sixth digit come out
    // alike, so a test value should be distinct within six. The cast is there because a variadic
    // call passes a float as a double.
    std::snprintf(s, sizeof s, "f:%g", double(v));
    return s;
}
// Bytes are written in memory order, two digits each, so the text depends on the machine: on a
// little-endian one the unsigned value 1 gives "B:01000000". With n equal to 0 the loop does not
// run, p is not read and the result is the bare "B:", so an empty vector's data() is acceptable
// even when it is null.
inline std::string bytesHex(const void* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out = "B:";
    for (size_t k = 0; k < n; ++k) {
        // Going through uint8_t keeps the value within 0 to 255. A plain char could be negative,
        // and then c >> 4 would index outside digits.
        const uint8_t c = static_cast<const uint8_t*>(p)[k];
        // High half first, so byte 0x6b gives 6 and then b. The order must agree with the double's
        // log.
        out += digits[c >> 4], out += digits[c & 15];
    }
    return out;
}
// A string argument: its UTF-32 units and the terminator.
inline std::string S(const std::wstring& s) {
    // The characters are copied into a vector so that a terminator can be added as an ordinary
    // element and the whole run can be handed on as one block of bytes.
    std::vector<wchar_t> units(s.begin(), s.end());
    // Because of this unit even an empty string has content: S(L"") gives "B:00000000", while an
    // empty array gives just "B:". Rows that pass L"" thus check that a real, terminated empty
    // string reaches the entry.
    units.push_back(0);
    // The factor 4 is the size of one UTF-32 unit and relies on wchar_t having that size, as it
    // does on macOS and Linux. On a little-endian machine S(L"k") is two units, 0x6b and 0, and
    // reads "B:6b00000000000000".
    return bytesHex(units.data(), units.size() * 4);
}
// For array arguments. The elements' raw bytes are written with neither a count nor a terminator,
// so T should be a plain type without padding; the rows use unsigned, int, float and void*.
template <typename T>
std::string V(const std::vector<T>& v) {
    // The element type sets the width: {1, 2} as unsigned gives "B:0100000002000000" on a
    // little-endian machine, whereas void* elements take the size of a pointer each. Arrays of
    // objects are therefore expected as a vector<void*> of their handles, with nullptr for an
    // empty slot.
    return bytesHex(v.data(), v.size() * sizeof(T));
}
// How many of these a row needs depends on the entry, not on the C++ type of the result. A single
// string takes one, and a list may take one, two or more, so compare with the entry itself when
// adding a row.
inline const std::string O = "O";    // a body the library fills
// Stands for the place a result is written to, without its address, so rows need not know where
// the wrapper keeps its temporaries. A single C++ out-parameter may take more than one of them.
inline const std::string OP = "o";   // an out-pointer
// Carries no address, so a row that passes a named callback and a row that passes a lambda expect
// the same text. Such a row shows that a function was passed, not which one.
inline const std::string fn = "fn";  // a function
inline const std::string any = "*";  // any value

// The variadic form below needs at least one argument, so this overload serves rows whose entry
// takes none, such as TandelManagerDestroy, where the expected text is empty.
inline std::string A() { return {}; }
// Joins the pieces with single spaces, with none at either end. A("p:fa0010", u(44), O) gives
// "p:fa0010 u:44 O". The pieces stand in the order of the entry's parameters, which need not be
// the order of the wrapper method's.
template <typename... T>
std::string A(const std::string& first, const T&... rest) {
    // The first piece goes in without a leading space. The fold over the comma operator then
    // appends the rest strictly from left to right, and because T is deduced, a bare literal such
    // as "B:" can stand among the pieces.
    std::string s = first;
    ((s += ' ', s += rest), ...);
    return s;
}

// Handles of objects the library made, which the wrapper only passes on.
inline void* fake(uintptr_t n) { return reinterpret_cast<void*>(0xFA0000 + n * 0x10); }

// One of every wrapper object, made with the library present (or absent: null handles).
struct Objects {
    // The wrappers down to pWheel, and other further below, are default-constructed, so their
    // handles come from the library if it is there. Members are destroyed in reverse order of
    // declaration, so node goes last.
    TdNode node;
    // Serves both the TdProcessor rows and most of the TdCommon ones, since methods of a base
    // class need some concrete object to be called on.
    TdProcessor processor;
    // Besides its own rows it stands in wherever any control will do: in several TdControl rows,
    // as the control a processor adds and removes, and as the master of a group.
    TdControlFader fader;
    // Carries many of the TdControl rows, among them naming, id, parent and assignment. It is a
    // different object from fader, so when one is assigned to the other the two handles can be
    // told apart.
    TdControlKnob knob;
    // Used where a knob cell is the subject, as in the child and peer queries, and also as the
    // element put into cellArray.
    TdControlKnobCell cell;
    TdControlKnobCellArray cellArray;
    // Appears as the subject of its own rows and as an element in node rows that take a list of
    // meters, where its handle is expected inside the V() bytes.
    TdControlMultiMeter meter;
    // Both the subject of the switch rows and the element given to swArray.
    TdControlSwitch sw;
    TdControlSwitchArray swArray;
    TdControlTextDisplay text;
    // The p prefix keeps primitives apart from controls with a similar name: pKnob is a
    // TdPrimitiveKnob while knob is a TdControlKnob, and they go to different entries.
    TdPrimitiveAutomationStatus pAut;
    TdPrimitiveBitmapDisplay pBmp;
    TdPrimitiveGraph pGraph;
    TdPrimitiveJoystick pJoy;
    // The subject of most TdPrimitiveControl rows, whose methods belong to the base class. A row
    // that swaps it for another primitive must swap it in the expected handle too.
    TdPrimitiveKnob pKnob;
    // Also serves as the second primitive when pKnob is assigned to another one, which gives that
    // row two different handles.
    TdPrimitiveLed pLed;
    TdPrimitiveMeter pMeter;
    TdPrimitiveSlider pSlider;
    TdPrimitiveSwitch pSwitch;
    // The ChangeText rows use this one instead of pKnob.
    TdPrimitiveTextDisplay pText;
    TdPrimitiveTrackball pTrack;
    TdPrimitiveWheel pWheel;
    // From here to surface the objects wrap made-up handles, numbered 1 to 18 without a repeat, so
    // passing the wrong object changes the expected text. The numbers from 20 up are used for
    // loose pointers inside the rows. None of these addresses may be dereferenced; they exist to
    // be passed on and printed.
    TdBrowser browser{fake(1)};
    // Called on directly in the TdControlBrowser rows, and passed as the optional last argument of
    // AddPeerKnobCell and PushBack, where its presence selects a separate entry.
    TdControlBrowser cBrowser{fake(2)};
    TdControlDualJoystickBrowser djBrowser{fake(3)};
    TdControlKnobCellArrayBrowser kaBrowser{fake(4)};
    TdControlMultiMeterBrowser mmBrowser{fake(5)};
    // Doubles as the other browser in the row that assigns one control browser to another, where
    // it is passed by address.
    TdControlSwitchBrowser swBrowser{fake(6)};
    TdNodeBrowser nBrowser{fake(7)};
    // Easily mixed up with pBrowser on the next line: this one wraps a primitive control, that one
    // a processor.
    TdPrimitiveControlBrowser pcBrowser{fake(8)};
    TdProcessorBrowser pBrowser{fake(9)};
    // Appears only as an argument, in the row that assigns a processor to a surface browser.
    TdSurfaceBrowser sBrowser{fake(10)};
    // Also the object for rows of its base classes: the retain and release rows and the
    // TdCommonCommand row are called on it.
    TdGroup group{fake(11)};
    TdKnobMap knobMap{fake(12)};
    TdKnobMapEntry mapEntry{fake(13)};
    TdKnobMapSet mapSet{fake(14)};
    TdRelationshipManager manager{fake(15)};
    TdPrimitiveTable table{fake(16)};
    // Passed by address to the entries that take an optional bitmap; the LoadBitmapBackground row
    // passes nullptr instead and expects "p:0".
    TdBitmapTable bitmap{fake(17)};
    // Wraps a fixed handle, so rows that register it, set it as a parent or assign to it expect
    // the same text on each run.
    TdSurface surface{fake(18)};
    // A second processor, for calls that involve two of them or a processor and a node. Using
    // processor on both sides would hide swapped arguments.
    TdProcessor other;
    // Scratch out-values.
    unsigned uu = 0;
    // There is one scratch variable per type because the type picks the overload:
    // GetAttribute(44u, o.ss) goes to the string entry and GetAttribute(47u, o.ii) to the integer
    // one. What a call leaves in these variables is not part of the expected text, so one variable
    // may be passed several times in a single call.
    int ii = 0;
    // Three floats, because GetMeterInfo returns three at once.
    float ff = 0, ff2 = 0, ff3 = 0;
    bool bb = false;
    void* pp = nullptr;
    // 16-bit, to match the index and table-size parameters; the second is for the joystick's two
    // table dimensions.
    unsigned short ww = 0, ww2 = 0;
    // The table count is returned through an unsigned long, so it needs a variable of exactly that
    // type to bind to.
    unsigned long ul = 0;
    // Mostly an out-value, but the TdControlAssignToString row passes it in. That row computes
    // S(o.ss) from the same variable, so its expectation holds whatever an earlier call left
    // there.
    tTdString ss;
    // Receives the attribute bindings that the three GetAll... rows ask for, on a processor and on
    // browser. The pointers belong to this struct from then on, so a row must not delete them
    // itself.
    std::vector<tOneAttributeBinding*> bindings;
    ~Objects() {
        // Runs before any member is destroyed, so the wrappers are still alive at this point. Null
        // pointers are harmless to delete, but the same pointer must not be in the vector twice.
        for (auto* p : bindings) delete p;
    }
};

// Filled by position, in the order entry, absent, call, both in the macros and in the rows written
// by hand, so a reordering of the fields has to be followed there. The lambdas capture nothing;
// whatever a row needs comes in through Objects or is made inside the call.
struct Row {
    // Only the pointer is kept, so the text must outlive the row. String literals do, including
    // those the macros form by putting # before the entry name or the class name.
    const char* entry;
    // Compared with what call returns, so it follows the same convention: a status for most rows,
    // 0 or 1 where the wrapper answers with a flag or a pointer test, and 0 for calls without a
    // result.
    tERR absent;  // what the call answers without the library
    // Makes the wrapper call and overwrites want with the expected arguments. The text is produced
    // here and not stored in the row, because handles and object addresses are known only once the
    // objects exist.
    std::function<tERR(Objects&, std::string& want)> call;
};

// A row whose wrapper call is `expr` (its status, or 0/1 for a flag) and whose expected arguments
// are given after it (evaluated after the call).
#define R(entry, absent, expr, ...) \
    Row { \
        #entry, absent, [](Objects & o, std::string & want) -> tERR { \
            (void)o; \
            const tERR r = tERR(expr); \
            want = A(__VA_ARGS__); \
            return r; \
        } \
    }
// The same for a call with no result.
#define RV(entry, absent, stmt, ...) \
    Row { \
        #entry, absent, [](Objects & o, std::string & want) -> tERR { \
            (void)o; \
            stmt; \
            want = A(__VA_ARGS__); \
            return 0; \
        } \
    }

// Expects the address of the wrapper object itself as the entry's argument, unlike most rows,
// which expect a library handle: at this moment there is no handle yet. K must be
// default-constructible.
template <class K>
Row constructorRow(const char* entry) {
    // The status is fixed to kTdLibraryMissing for both outcomes to be told apart: a constructor
    // returns nothing, so the row turns the presence of a handle into a status.
    return Row{entry, kTdLibraryMissing, [](Objects&, std::string& want) -> tERR {
                   // Made on the heap and owned by the unique_ptr, so it is destroyed when the
                   // lambda ends. Its destructor runs inside this row too, after the handle has
                   // been tested, so anything the destructor calls comes after the constructor's
                   // entry.
                   auto object = std::make_unique<K>();
                   // The address exists only after construction, so the expected text cannot be
                   // prepared before the call.
                   want = hx(object.get());
                   // Without the library the handle stays null and the row answers
                   // kTdLibraryMissing, which is the value in its absent column.
                   return object->GetHandle() ? kTdOK : kTdLibraryMissing;
               }};
}
// The counterpart of constructorRow: here the entry is expected to get the handle, not the
// wrapper's address.
template <class K>
Row destructorRow(const char* entry) {
    return Row{entry, kTdLibraryMissing, [](Objects&, std::string& want) -> tERR {
                   // A raw pointer rather than a unique_ptr, so that the destructor runs at a
                   // chosen point and the handle can be saved around it.
                   auto* object = new K();
                   // Must be read before the delete, since the object cannot be asked afterwards.
                   // Only the pointer's value is kept; it is printed and tested for null, not
                   // followed.
                   void* h = object->GetHandle();
                   delete object;
                   // Without the library h is null and the text is "p:0".
                   want = hx(h);
                   // The answer rests on whether there was a handle to give back, which makes it
                   // agree with the absent column when the library is missing.
                   return h ? kTdOK : kTdLibraryMissing;
               }};
}
// For classes that wrap an existing handle and pass it to a destructor entry only when they own
// it. The rows use it for TdKnobMap, TdKnobMapEntry and TdKnobMapSet, so K needs a constructor
// from a pointer and a SetOwns method.
template <class K>
Row ownedDestructorRow(const char* entry) {
    // The answer is kTdOK with or without the library, because a destructor reports nothing and
    // the handle is made up in both cases. What the row checks is the argument.
    return Row{entry, kTdOK, [](Objects&, std::string& want) -> tERR {
                   // Number 40 is kept for these rows, so the handle cannot be confused with one
                   // held in Objects. fake(40) is 0xFA0000 + 0x280, which prints as "p:fa0280".
                   auto* object = new K(fake(40));
                   // Ownership is switched on explicitly so that the row does not depend on the
                   // constructor's default. It has to happen before the delete, which is when the
                   // flag matters.
                   object->SetOwns(true);
                   delete object;
                   // The handle is a constant, so it can be recomputed after the delete instead of
                   // being saved first as in destructorRow.
                   want = hx(fake(40));
                   return kTdOK;
               }};
}

// Builds a new list on each call. Building it touches no wrapper, because the calls sit inside
// lambdas, so the list can be made before the library or the double is in place. Order still
// matters to a caller that runs the rows in sequence: the early TandelManager rows initialize and
// then destroy the manager, and rows that need the instance or the table manager look up its
// handle when they run.
inline std::vector<Row> forwardingRows() {
    const std::wstring txt = L"Gain";
    (void)txt;
    // A few answers are pinned on purpose. In `IsControlArray() && false` the left side is
    // evaluated first, so the call is made, and the result is then 0 whatever it answered;
    // `GetAlgorithmId() * 0` does the same for a number. Such rows check only the arguments.
    // Literal suffixes and casts such as 44u, 2.0f or uint16_t(3) choose the overload, and with it
    // the entry, so they must be kept when a row is edited.
    return {
        // Reference counts.
        R(TdRefCountedObjretain, 46, o.group.retain(), H(o.group)),
        R(TdRefCountedObjrelease, 46, o.group.release(), H(o.group)),
        // TdCommon.
        R(TdCommonGetSimpleFriendlyName, 46, o.processor.GetSimpleFriendlyName(o.ss), H(o.processor), O),
        R(TdCommonGetSimplePersistenceID, 46, o.processor.GetSimplePersistenceID(o.ss), H(o.processor), O),
        R(TdCommonGetFullPersistenceID, 46, o.processor.GetFullPersistenceID(o.ss), H(o.processor), O),
        R(TdCommonGetAttributeUint32String, 46, o.processor.GetAttribute(44u, o.ss), H(o.processor), u(44), O),
        R(TdCommonGetAttributeUint32Int32V21, 46, o.processor.GetAttribute(47u, o.ii), H(o.processor), u(47), OP),
        R(TdCommonGetAllAttributesV21, 45, o.processor.GetAllAttributes(o.bindings), H(o.processor), O, O),
        R(TdCommonSetAttribute2Uint32Int32, 46, o.cell.SetAttribute2(80u, 2, true), H(o.cell), u(80), i(2), b(true)),
        R(TdCommonSetAttribute2Uint32String, 46, o.cell.SetAttribute2(5u, tTdString(L"Mute"), false), H(o.cell), u(5),
          S(L"Mute"), b(false)),
        R(TdCommonDeleteAttribute2Uint32, 46, o.cell.DeleteAttribute2(80u, true), H(o.cell), u(80), b(true)),
        R(TdCommonGetAttributeStringString, 46, o.node.GetAttribute(tTdString(L"name"), o.ss), H(o.node), S(L"name"), O),
        R(TdCommonGetAttributeStringInt32V21, 46, o.node.GetAttribute(tTdString(L"n"), o.ii), H(o.node), S(L"n"), OP),
        R(TdCommonSetAttributeStringString, 46, o.node.SetAttribute(tTdString(L"k"), tTdString(L"v"), 3u), H(o.node),
          S(L"k"), S(L"v"), u(3)),
        R(TdCommonSetAttributeStringInt32, 46, o.node.SetAttribute(tTdString(L"k"), -9, 4u), H(o.node), S(L"k"), i(-9),
          u(4)),
        R(TdCommonDeleteAttributeString, 46, o.node.DeleteAttribute(tTdString(L"k"), 5u), H(o.node), S(L"k"), u(5)),
        R(TdCommonSetAttributeInt32Int32, 46, o.processor.SetAttribute(47, 3, 0u), H(o.processor), i(47), i(3), u(0)),
        R(TdCommonSetAttributeInt32String, 46, o.processor.SetAttribute(44, tTdString(L"Audio"), 0u), H(o.processor),
          i(44), S(L"Audio"), u(0)),
        R(TdCommonDeleteAttributeUint32, 46, o.processor.DeleteAttribute(44u, 6u), H(o.processor), u(44), u(6)),
        R(TdCommonTdCommonCommandV21, 46, o.group.TdCommonCommand(1, 2, 3, o.uu, fake(20), nullptr), H(o.group), u(1),
          u(2), u(3), OP, hx(fake(20)), hx(nullptr)),
        R(TdCommonGetUserPointerV21, 0, o.knob.GetUserPointer() != nullptr, H(o.knob)),
        R(TdCommonGetUserPointerByRefV21, 46, o.knob.GetUserPointer(o.pp), H(o.knob), OP),
        R(TdCommonSetUserPointer, 46, o.knob.SetUserPointer(fake(21)), H(o.knob), hx(fake(21))),
        R(TdCommonClearUserPointer, 46, o.knob.ClearUserPointer(), H(o.knob)),
        // Library start and the instance.
        R(TandelManagerInitializeV21, 46, TandelManager::Initialize(2, 26), i(2), q(26), u(8001323)),
        R(TandelManagerDestroy, 46, TandelManager::Destroy()),
        R(TandelManagerGetInitializationStatus, 46, TandelManager::GetInitializationStatus()),
        R(TandelManagerregisterDeleterCallback, 46, TandelManager::registerDeleterCallback(TandelManagerClientDeleterCallback),
          fn),
        R(TandelManagerGetVersionInfoV21, 46, TandelManager::GetVersionInfo(o.ss, o.ii, o.uu, o.uu, o.uu), O, OP, OP, OP, OP),
        RV(TandelManagerSetInternalFeature, 0, TandelManager::SetInternalFeature(7, fake(22)), i(7), hx(fake(22))),
        RV(TandelManagerSetTandelDllHSLEnabled, 0, TandelManager::SetTandelDllHSLEnabled(true), b(true)),
        RV(TandelManagerSetTdHSLStructuredOutputCallback, 0,
           TandelManager::SetTdHSLStructuredOutputCallback(
               [](const char*, const std::string&, unsigned char, unsigned char, const char*, unsigned, unsigned) {}),
           fn),
        RV(TandelManagerSetTdHSLOutputCallback, 0, TandelManager::SetTdHSLOutputCallback([](const char*) {}), fn),
        R(TandelRetrieveLegacyInstance, 0, Tandel::RetrieveLegacyInstance() != nullptr),
        R(TandelRegisterNode, 46, Tandel::RegisterNode(&o.node, tTdString(L"")), hx(Tandel::LegacyInstance()), H(o.node),
          S(L"")),
        R(TandelUnregisterNode, 46, Tandel::UnregisterNode(o.node), hx(Tandel::LegacyInstance()), H(o.node)),
        Row{"TandelMakeNodeBrowser", 45,
            [](Objects&, std::string& want) -> tERR {
                // Rows are written by hand where the result needs a local of a type that Objects
                // has no scratch for. Such locals must not be called u, i, q, b or f, which would
                // hide the helpers used in the expected text.
                TdNodeBrowser* browser = nullptr;
                // The status is saved because two steps still follow: the expected text, which
                // asks for the instance only after the call, and the clean-up.
                const tERR r = Tandel::MakeNodeBrowser(fake(23), browser);
                // The instance is the hidden first argument: the method is static in C++, but the
                // entry gets a handle. The single browser result accounts for both out-pointers.
                want = A(hx(Tandel::LegacyInstance()), hx(fake(23)), OP, OP);
                // Gives back the browser the call may have made. With a browser in hand this
                // reaches the TdBrowserDestroy entry, so that call follows the one under test. If
                // none was made, Destroy is handed the initial nullptr.
                TdBrowser::Destroy(browser);
                return r;
            }},
        Row{"TandelGetRegisteredNodes", 45,
            [](Objects&, std::string& want) -> tERR {
                std::vector<TdNodeBrowser*> v;
                // Called before the expected text is formed, in keeping with the other rows that
                // ask for LegacyInstance().
                const tERR r = Tandel::GetRegisteredNodes(v);
                // The vector itself does not cross to the library; the entry is expected to get
                // two bodies to fill, from which the wrapper makes the list.
                want = A(hx(Tandel::LegacyInstance()), O, O);
                return r;
            }},
        Row{"TandelGetRegisteredProcessorsV21", 45,
            [](Objects&, std::string& want) -> tERR {
                std::vector<TdProcessorBrowser*> v;
                // The element type of the vector does not appear in the expected text. The filter
                // does, as the signed value "i:3".
                const tERR r = Tandel::GetRegisteredProcessors(3, v);
                want = A(hx(Tandel::LegacyInstance()), i(3), O, O);
                return r;
            }},
        Row{"TandelGetRegisteredSurfacesV21", 45,
            [](Objects&, std::string& want) -> tERR {
                std::vector<TdSurfaceBrowser*> v;
                const tERR r = Tandel::GetRegisteredSurfaces(4, v);
                // The filter is 4 here and 3 in the processor row, so the two expectations differ
                // even though their shape is the same.
                want = A(hx(Tandel::LegacyInstance()), i(4), O, O);
                return r;
            }},
        // Nodes.
        constructorRow<TdNode>("TdNodeConstructor"),
        destructorRow<TdNode>("TdNodeDestructor"),
        R(TdNodeRegisterOnCallbackV21, 46, o.node.RegisterOnCallback(clientNodeCallOnCallback), H(o.node), fn),
        R(TdNodeSetUserVisibleName, 46, o.node.SetUserVisibleName(tTdString(L"consolia")), H(o.node), S(L"consolia")),
        R(TdNodeSetSimpleFriendlyName, 46, o.node.SetSimpleFriendlyName(tTdString(L"c")), H(o.node), S(L"c")),
        R(TdNodeSetPersistenceID, 46, o.node.SetPersistenceID(tTdString(L"consolia")), H(o.node), S(L"consolia")),
        R(TdNodeSetProjectPersistenceIDString, 46, o.node.SetProjectPersistenceIDString(tTdString(L"p")), H(o.node),
          S(L"p")),
        R(TdNodeGetProjectPersistenceIDString, 46, o.node.GetProjectPersistenceIDString(o.ss), H(o.node), O),
        R(TdNodeSetAppsetForSurface, 46, o.node.SetAppsetForSurface(tSurfaceID{"Velmar", ""}, tTdString(L"/a.xml")),
          H(o.node), S(L"Velmar"), S(L""), S(L"/a.xml")),
        R(TdNodeRegisterProcessor, 46, o.node.RegisterProcessor(o.other), H(o.node), H(o.other)),
        R(TdNodeUnregisterProcessor, 46, o.node.UnregisterProcessor(o.other), H(o.node), H(o.other)),
        R(TdNodeUnregisterAllProcessors, 46, o.node.UnregisterAllProcessors(), H(o.node)),
        R(TdNodeRegisterSurface, 46, o.node.RegisterSurface(o.surface), H(o.node), H(o.surface)),
        R(TdNodeUnregisterSurface, 46, o.node.UnregisterSurface(o.surface), H(o.node), H(o.surface)),
        R(TdNodeUnregisterAllSurfaces, 46, o.node.UnregisterAllSurfaces(), H(o.node)),
        Row{"TdNodeGetContainedProcessors", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdProcessor*> v;
                // Set before the call, since the call is made in the return statement. That is
                // fine here because the text depends only on node's handle, which a query leaves
                // as it is.
                want = A(H(o.node), O, O);
                return o.node.GetContainedProcessors(v);
            }},
        Row{"TdNodeGetContainedSurfaces", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdSurface*> v;
                // The same text as for the contained processors, so only the entry name tells the
                // two rows apart.
                want = A(H(o.node), O, O);
                return o.node.GetContainedSurfaces(v);
            }},
        Row{"TdNodeGetRelationshipManager", 46,
            [](Objects& o, std::string& want) -> tERR {
                // Starts as null so that the variable has a known value if the call fails before
                // writing to it.
                TdRelationshipManager* m = nullptr;
                // One C++ result but two out-pointers: the count follows the entry's parameters
                // and not the wrapper's.
                want = A(H(o.node), OP, OP);
                return o.node.GetRelationshipManager(&m);
            }},
        R(TdNodeFreeze, 46, o.node.Freeze(), H(o.node)),
        R(TdNodeThaw, 46, o.node.Thaw(), H(o.node)),
        R(TdNodeRefresh, 46, o.node.Refresh(), H(o.node)),
        R(TdNodeSyncNode, 46, o.node.SyncNode(), H(o.node)),
        R(TdNodeNodeIsFrozen, 46, o.node.NodeIsFrozen(o.bb), H(o.node), OP),
        R(TdNodeSurfaceDataHasChanged, 46, o.node.SurfaceDataHasChanged(), H(o.node)),
        R(TdNodeGetSupportDynamicChangeWhileAssigned, 46, o.node.GetSupportDynamicChangeWhileAssigned(o.bb), H(o.node), OP),
        R(TdNodeSetSupportDynamicChangeWhileAssigned, 46, o.node.SetSupportDynamicChangeWhileAssigned(true), H(o.node),
          b(true)),
        R(TdNodeBatchKnobMapSetRelatedChanges, 46, o.node.BatchKnobMapSetRelatedChanges(false), H(o.node), b(false)),
        R(TdNodeSetMeterInfo, 46, o.node.SetMeterInfo(2, -48.0f, 0.5f, 6.0f), H(o.node), i(2), f(-48.0f), f(0.5f), f(6.0f)),
        R(TdNodeGetMeterInfo, 46, o.node.GetMeterInfo(3, o.ff, o.ff2, o.ff3), H(o.node), i(3), OP, OP, OP),
        R(TdNodeSetFormatForMultipleMeters, 46,
          o.node.SetFormatForMultipleMeters({&o.meter, nullptr}, 9u, std::vector<unsigned>{1, 2}), H(o.node),
          V(std::vector<void*>{o.meter.GetHandle(), nullptr}), u(9), V(std::vector<unsigned>{1, 2})),
        R(TdNodeChangeVisibility, 46, o.node.ChangeVisibility({&o.meter}, {&o.fader}), H(o.node),
          V(std::vector<void*>{o.meter.GetHandle()}), V(std::vector<void*>{o.fader.GetHandle()})),
        Row{"TdNodeBatchedMeterLockAndGetStagingBuffers", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<unsigned*> a;
                std::vector<unsigned char*> c;
                // One O for each vector here. In the contained-processor row above a single vector
                // takes both, so the number of O tokens alone does not tell how many lists a
                // method returns.
                want = A(H(o.node), O, O);
                return o.node.BatchedMeterLockAndGetStagingBuffers(a, c);
            }},
        R(TdNodeBatchedMeterUnlock, 46, o.node.BatchedMeterUnlock(), H(o.node)),
        R(TdNodeSetControlsForBatchedTimecodes, 46, o.node.SetControlsForBatchedTimecodes(&o.text, nullptr), H(o.node),
          H(o.text), hx(nullptr)),
        R(TdNodeSendDataToSurfaceNode, 46, o.node.SendDataToSurfaceNode(fake(24), 12u, 1u), H(o.node), hx(fake(24)), u(12),
          u(1)),
        R(TdNodeRequestDataFromSurfaceNodeV21, 46, o.node.RequestDataFromSurfaceNode(o.pp, o.uu, 2u), H(o.node), OP, OP,
          u(2)),
        Row{"TdNodeCreateKnobMapSet", 46,
            [](Objects& o, std::string& want) -> tERR {
                // The shared pointer lets go of whatever it received when the lambda ends, so the
                // row leaves no map set held on the C++ side.
                TdSharedPtr<TdKnobMapSet> s;
                // Two different strings, so an exchange of the two names would show. On a
                // little-endian machine they read "B:6100000000000000" and "B:6200000000000000".
                want = A(H(o.node), S(L"a"), S(L"b"), OP, OP);
                return o.node.CreateKnobMapSet(tTdString(L"a"), tTdString(L"b"), s);
            }},
        Row{"TdNodeGetKnobMapSet", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdSharedPtr<TdKnobMapSet> s;
                // Identical to the arguments of the create row; a wrapper that forwarded a lookup
                // to the create entry would be caught by the entry name.
                want = A(H(o.node), S(L"a"), S(L"b"), OP, OP);
                return o.node.GetKnobMapSet(tTdString(L"a"), tTdString(L"b"), s);
            }},
        Row{"TdNodeGetKnobMapSets", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdSharedPtr<TdKnobMapSet>> v;
                // Only the first of the two names is passed, and the shared-pointer list takes two
                // bodies where the single result above takes two out-pointers.
                want = A(H(o.node), S(L"a"), O, O);
                return o.node.GetKnobMapSets(tTdString(L"a"), v);
            }},
        R(TdNodeDestroyKnobMapSet, 46, o.node.DestroyKnobMapSet(tTdString(L"a"), tTdString(L"b")), H(o.node), S(L"a"),
          S(L"b")),
        Row{"TdNodeGetKnobMapSetIDs", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<tTdString> v;
                // A list of strings comes back through one body, while the lists of objects in the
                // rows above need two.
                want = A(H(o.node), S(L"a"), O);
                return o.node.GetKnobMapSetIDs(tTdString(L"a"), v);
            }},
        Row{"TdNodeGetFunctionIDs", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<tTdString> v;
                // No filter string, so the node's handle and one body are all the entry gets.
                want = A(H(o.node), O);
                return o.node.GetFunctionIDs(v);
            }},
        R(TdNodeTdNodeCommandV21, 46, o.node.TdNodeCommand(1, 7, 8, o.uu, &o.group, fake(25)), H(o.node), u(1), u(7), u(8),
          OP, H(o.group), hx(fake(25))),
        // Processors.
        constructorRow<TdProcessor>("TdProcessorConstructor"),
        destructorRow<TdProcessor>("TdProcessorDestructor"),
        R(TdProcessorRegisterOnConfirmValueCallbackV21, 46,
          o.processor.RegisterOnConfirmValueCallback(clientProcessorCallOnConfirmValueCallback), H(o.processor), fn),
        R(TdProcessorRegisterOnPrimitiveCallbackV21, 46,
          o.processor.RegisterOnPrimitiveCallback(clientProcessorCallOnPrimitiveCallback), H(o.processor), fn),
        R(TdProcessorRegisterOnControlCallbackV21, 46,
          o.processor.RegisterOnControlCallback(clientProcessorCallOnControlCallback), H(o.processor), fn),
        R(TdProcessorRegisterOnProcessorCallbackV21, 46,
          o.processor.RegisterOnProcessorCallback(clientProcessorCallOnProcessorCallback), H(o.processor), fn),
        R(TdProcessorTdProcessorCommandV21, 46, o.processor.TdProcessorCommand(4, 5, 6, o.uu, nullptr, fake(26)),
          H(o.processor), u(4), u(5), u(6), OP, hx(nullptr), hx(fake(26))),
        R(TdProcessorThaw, 46, o.processor.Thaw(), H(o.processor)),
        R(TdProcessorRefresh, 46, o.processor.Refresh(), H(o.processor)),
        R(TdProcessorFreeze, 46, o.processor.Freeze(), H(o.processor)),
        R(TdProcessorGetSurfaceIsVisibleV21, 46, o.processor.GetSurfaceIsVisible(o.bb), H(o.processor), OP),
        R(TdProcessorAssignToSurfaceBrowser, 46, o.processor.AssignTo(o.sBrowser), H(o.processor), H(o.sBrowser)),
        R(TdProcessorAssignToString, 46, o.processor.AssignTo(tTdString(L"Velmar")), H(o.processor), S(L"Velmar")),
        Row{"TdProcessorGetParentNode", 46,
            [](Objects& o, std::string& want) -> tERR {
                // The type of this local selects the entry: GetParent with a TdNode** goes to the
                // node entry, and with a TdProcessor**, as in the next row, to the processor
                // entry. Writing auto or a shared base type would lose that.
                TdNode* n = nullptr;
                want = A(H(o.processor), OP);
                return o.processor.GetParent(&n);
            }},
        Row{"TdProcessorGetParentProcessor", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdProcessor* p = nullptr;
                // The same text as for the parent node, with a single out-pointer; the overload is
                // seen only in the entry name.
                want = A(H(o.processor), OP);
                return o.processor.GetParent(&p);
            }},
        R(TdProcessorAddProcessor, 46, o.processor.AddProcessor(o.other), H(o.processor), H(o.other)),
        R(TdProcessorAddControl, 46, o.processor.AddControl(o.fader), H(o.processor), H(o.fader)),
        R(TdProcessorRemoveControl, 46, o.processor.RemoveControl(o.fader), H(o.processor), H(o.fader)),
        Row{"TdProcessorGetTdProcessorBrowser", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdProcessorBrowser* p = nullptr;
                // Three out-pointers for one browser, against one for the plain parent pointers
                // above. Other calls that return a browser use one, two or three, so the count has
                // to be taken from the entry.
                want = A(H(o.processor), OP, OP, OP);
                return o.processor.GetTdProcessorBrowser(&p);
            }},
        R(TdProcessorSetUserVisibleName, 46, o.processor.SetUserVisibleName(tTdString(L"In 1")), H(o.processor),
          S(L"In 1")),
        R(TdProcessorSetSimpleFriendlyName, 46, o.processor.SetSimpleFriendlyName(tTdString(L"In")), H(o.processor),
          S(L"In")),
        R(TdProcessorSetPersistenceID, 46, o.processor.SetPersistenceID(tTdString(L"AnalogInput1")), H(o.processor),
          S(L"AnalogInput1")),
        R(TdProcessorSetLabel, 46, o.processor.SetLabel(tTdString(L"In1"), tTdString(L"Input 1"), tTdString(L"Input One")),
          H(o.processor), S(L"In1"), S(L"Input 1"), S(L"Input One")),
        Row{"TdProcessorGetContainedProcessors", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdProcessor*> v;
                // Asks a processor for its child processors; the node has an entry of its own for
                // the same question, with the node's handle in first place.
                want = A(H(o.processor), O, O);
                return o.processor.GetContainedProcessors(v);
            }},
        Row{"TdProcessorGetContainedControls", 46,
            [](Objects& o, std::string& want) -> tERR {
                // Controls come back as base-class pointers, so one list can hold faders, knobs
                // and the rest.
                std::vector<TdControl*> v;
                want = A(H(o.processor), O, O);
                return o.processor.GetContainedControls(v);
            }},
        // Controls.
        R(TdControlTdControlCommandV21, 46, o.fader.TdControlCommand(1, 2, 3, o.uu, fake(27), fake(28)), H(o.fader), u(1),
          u(2), u(3), OP, hx(fake(27)), hx(fake(28))),
        R(TdControlDisableStateChangeCallbacks, 46, o.fader.DisableStateChangeCallbacks(true), H(o.fader), b(true)),
        R(TdControlUnassignThisRemoteSurfaceControl, 46, o.fader.UnassignThisRemoteSurfaceControl(), H(o.fader)),
        R(TdControlThaw, 46, o.fader.Thaw(), H(o.fader)),
        R(TdControlRefresh, 46, o.fader.Refresh(), H(o.fader)),
        R(TdControlFreeze, 46, o.fader.Freeze(), H(o.fader)),
        R(TdControlGetIsArrayMemberV21, 46, o.sw.GetIsArrayMember(o.bb), H(o.sw), OP),
        Row{"TdControlGetChildKnobCellArray", 46,
            [](Objects& o, std::string& want) -> tERR {
                // Passed by reference, not by address as in the GetParent rows. The entry sees one
                // out-pointer in either style.
                TdControlKnobCellArray* a = nullptr;
                want = A(H(o.cell), OP);
                return o.cell.GetChildKnobCellArray(a);
            }},
        R(TdControlGetHasChildV21, 46, o.cell.GetHasChild(o.bb), H(o.cell), OP),
        Row{"TdControlGetPeerKnobCellV21", 46,
            [](Objects& o, std::string& want) -> tERR {
                // Declared as the base type TdControl*, because the parameter is a reference to a
                // pointer and would not bind to a pointer of a derived type.
                TdControl* c = nullptr;
                // The first out-pointer goes with the peer and the second with the number returned
                // in uu.
                want = A(H(o.cell), OP, OP);
                return o.cell.GetPeerKnobCell(c, o.uu);
            }},
        R(TdControlGetIsPeerV21, 46, o.cell.GetIsPeer(o.bb, o.uu), H(o.cell), OP, OP),
        R(TdControlGetHasPeerV21, 46, o.cell.GetHasPeer(o.bb, o.uu), H(o.cell), OP, OP),
        R(TdControlGetMemberControlIdV21, 46, o.cell.GetMemberControlId(o.uu), H(o.cell), OP),
        R(TdControlIsControlArray, 0, o.swArray.IsControlArray() && false, H(o.swArray)),
        R(TdControlGetControlTypeV21, 46, o.knob.GetControlType(o.ii), H(o.knob), OP),
        R(TdControlSetParentSurface, 46, o.knob.SetParentSurface(&o.surface), H(o.knob), H(o.surface)),
        R(TdControlSetParentProcessor, 46, o.knob.SetParentProcessor(&o.processor), H(o.knob), H(o.processor)),
        Row{"TdControlGetTdPControlBrowser", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControlBrowser* c = nullptr;
                // One out-pointer is enough here, whereas the processor's browser takes three.
                want = A(H(o.knob), OP);
                return o.knob.GetTdPControlBrowser(&c);
            }},
        R(TdControlAssignToControlBrowser, 46, o.knob.AssignTo(o.cBrowser), H(o.knob), H(o.cBrowser)),
        R(TdControlAssignToControl, 46, o.knob.AssignTo(static_cast<const TdControl&>(o.fader)), H(o.knob), H(o.fader)),
        R(TdControlAssignToString, 46, o.knob.AssignTo(&o.ss), H(o.knob), S(o.ss)),
        Row{"TdControlGetParentProcessor", 46,
            [](Objects& o, std::string& want) -> tERR {
                // As with processors, the local's type picks the overload. TdProcessor* leads to
                // TdControlGetParentProcessor and TdSurface* in the next row to
                // TdControlGetParentSurface.
                TdProcessor* p = nullptr;
                want = A(H(o.knob), OP);
                return o.knob.GetParent(&p);
            }},
        Row{"TdControlGetParentSurface", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdSurface* s = nullptr;
                // knob is asked about its surface, not given one: the row that sets surface as the
                // parent is separate, and this one does not rely on it, since the returned pointer
                // is not checked.
                want = A(H(o.knob), OP);
                return o.knob.GetParent(&s);
            }},
        R(TdControlGetIdV21, 46, o.knob.GetId(o.uu), H(o.knob), OP),
        R(TdControlSetId, 46, o.knob.SetId(7u), H(o.knob), u(7)),
        R(TdControlSetUserVisibleName, 46, o.knob.SetUserVisibleName(tTdString(L"Spkr")), H(o.knob), S(L"Spkr")),
        R(TdControlSetSimpleFriendlyName, 46, o.knob.SetSimpleFriendlyName(tTdString(L"S")), H(o.knob), S(L"S")),
        R(TdControlSetPersistenceID, 46, o.knob.SetPersistenceID(tTdString(L"Mute Speakers")), H(o.knob),
          S(L"Mute Speakers")),
#define SINGLE_CONTROL_ROWS(K, member) \
    constructorRow<K>(#K "Constructor"), destructorRow<K>(#K "Destructor"), \
        R(K##GetTypeV21, 46, o.member.GetType(o.ii), H(o.member), OP), \
        Row{#K "GetPrimitiveV21", 46, \
            [](Objects& o, std::string& want) -> tERR { \
                TdPrimitiveControl* p = nullptr; \
                want = A(H(o.member), u(0), OP, OP, OP); \
                return o.member.GetPrimitive(0u, &p); \
            }}, \
        Row { \
            #K "GetContainedPrimitives", 46, [](Objects & o, std::string & want) -> tERR { \
                std::vector<TdPrimitiveControl*> v; \
                want = A(H(o.member), O, O, O); \
                return o.member.GetContainedPrimitives(v); \
            } \
        }
        SINGLE_CONTROL_ROWS(TdControlFader, fader),
        SINGLE_CONTROL_ROWS(TdControlKnob, knob),
        SINGLE_CONTROL_ROWS(TdControlKnobCell, cell),
        Row{"TdControlKnobCellGetParentKnobCellArray", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControlKnobCellArray* a = nullptr;
                // Looks upward, from the cell to the array that holds it;
                // TdControlGetChildKnobCellArray looks the other way with the same expected text.
                want = A(H(o.cell), OP);
                return o.cell.GetParentKnobCellArray(a);
            }},
        SINGLE_CONTROL_ROWS(TdControlMultiMeter, meter),
        R(TdControlMultiMeterGetVisibilityHandle, 46, o.meter.GetVisibilityHandle(o.uu), H(o.meter), OP),
        R(TdControlMultiMeterSetUserData, 46, o.meter.SetUserData(3, fake(29)), H(o.meter), i(3), hx(fake(29))),
        R(TdControlMultiMeterGetUserData, 46, o.meter.GetUserData(o.ii, o.pp), H(o.meter), OP, OP),
        R(TdControlMultiMeterSetMasterMeterTypeV21, 46, o.meter.SetMasterMeterType(2), H(o.meter), i(2)),
        Row{"TdControlMultiMeterGetFormat", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<unsigned> v;
                // Mixed results: a plain number through an out-pointer, then a list through a
                // body. The order is that of the entry's parameters.
                want = A(H(o.meter), OP, O);
                return o.meter.GetFormat(o.uu, v);
            }},
        R(TdControlMultiMeterSetFormat, 46, o.meter.SetFormat(5u, std::vector<unsigned>{3, 4}), H(o.meter), u(5),
          V(std::vector<unsigned>{3, 4})),
        SINGLE_CONTROL_ROWS(TdControlSwitch, sw),
        R(TdControlSwitchGetLedOverrideV21, 46, o.sw.GetLedOverride(o.bb), H(o.sw), OP),
        R(TdControlSwitchSetLedOverride, 46, o.sw.SetLedOverride(true), H(o.sw), b(true)),
        R(TdControlSwitchGetSwitchModeV21, 46, o.sw.GetSwitchMode(o.ii), H(o.sw), OP),
        R(TdControlSwitchSetSwitchModeV21, 46, o.sw.SetSwitchMode(2), H(o.sw), i(2)),
        SINGLE_CONTROL_ROWS(TdControlTextDisplay, text),
#define ARRAY_CONTROL_ROWS(K, member) \
    constructorRow<K>(#K "Constructor"), destructorRow<K>(#K "Destructor"), \
        R(K##GetTypeV21, 46, o.member.GetType(o.ii), H(o.member), OP), \
        Row{#K "GetPrimitiveV21", 46, \
            [](Objects& o, std::string& want) -> tERR { \
                TdPrimitiveControl* p = nullptr; \
                want = A(H(o.member), u(1), u(2), OP, OP, OP); \
                return o.member.GetPrimitive(1u, 2u, &p); \
            }}, \
        Row { \
            #K "GetContainedControls", 46, [](Objects & o, std::string & want) -> tERR { \
                std::vector<TdControl*> v; \
                want = A(H(o.member), O, O); \
                return o.member.GetContainedControls(v); \
            } \
        }
        ARRAY_CONTROL_ROWS(TdControlSwitchArray, swArray),
        Row{"TdControlSwitchArrayGetControl", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControl* c = nullptr;
                // The position is unsigned, "u:3". The control is returned by address, with one
                // out-pointer.
                want = A(H(o.swArray), u(3), OP);
                return o.swArray.GetControl(3u, &c);
            }},
        R(TdControlSwitchArrayNewRadioGroup, 46, o.swArray.NewRadioGroup(1u, 2u), H(o.swArray), u(1), u(2)),
        R(TdControlSwitchArrayNewConfigPage, 46, o.swArray.NewConfigPage(3u, 4u), H(o.swArray), u(3), u(4)),
        R(TdControlSwitchArrayNewPage, 46, o.swArray.NewPage(5u), H(o.swArray), u(5)),
        R(TdControlSwitchArrayNewGroup, 46, o.swArray.NewGroup(6u, 7u), H(o.swArray), u(6), u(7)),
        R(TdControlSwitchArrayReplace, 46, o.swArray.Replace(0u, &o.sw), H(o.swArray), u(0), H(o.sw)),
        R(TdControlSwitchArrayRemove, 46, o.swArray.Remove(9u), H(o.swArray), u(9)),
        R(TdControlSwitchArrayPushBackV21, 46, o.swArray.PushBack(&o.sw, o.uu), H(o.swArray), H(o.sw), OP),
        ARRAY_CONTROL_ROWS(TdControlKnobCellArray, cellArray),
        R(TdControlKnobCellArrayAddPeerKnobCellMatchingRemoteIDV21, 46,
          o.cellArray.AddPeerKnobCellMatchingRemoteID(1u, &o.cell, o.uu, 9u), H(o.cellArray), u(1), H(o.cell), OP, u(9)),
        R(TdControlKnobCellArrayPushBackMatchingRemoteIDV21, 46, o.cellArray.PushBackMatchingRemoteID(&o.cell, o.uu, 8u),
          H(o.cellArray), H(o.cell), OP, u(8)),
        R(TdControlKnobCellArrayDisengageChild, 46, o.cellArray.DisengageChild(1u), H(o.cellArray), u(1)),
        R(TdControlKnobCellArrayEngageChild, 46, o.cellArray.EngageChild(2u), H(o.cellArray), u(2)),
        R(TdControlKnobCellArrayRemoveChild, 46, o.cellArray.RemoveChild(3u), H(o.cellArray), u(3)),
        Row{"TdControlKnobCellArrayGetChild", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControlKnobCellArray* a = nullptr;
                // Position 4 differs from the 1, 2 and 3 of the rows that engage, disengage and
                // remove a child, so an argument left over from a neighbouring row would stand
                // out.
                want = A(H(o.cellArray), u(4), OP);
                return o.cellArray.GetChild(4u, a);
            }},
        Row{"TdControlKnobCellArrayAddChildV21", 46,
            [](Objects& o, std::string& want) -> tERR {
                // Made inside the row, because Objects has just one cell array and an array would
                // otherwise be added to itself. Its constructor runs first, so that entry is
                // reached before the one under test.
                TdControlKnobCellArray child;
                // The status is kept in r so that the expected text can be formed while child is
                // still alive. child is destroyed only after the return value has been fixed.
                const tERR r = o.cellArray.AddChild(5u, child);
                // The entry's order differs from the method's: the out-pointer stands between the
                // position and the child's handle, though AddChild takes only the position and the
                // child.
                want = A(H(o.cellArray), u(5), OP, H(child));
                return r;
            }},
        R(TdControlKnobCellArrayGetKnobCellOrderV21, 46, o.cellArray.GetKnobCellOrder(o.ii), H(o.cellArray), OP),
        R(TdControlKnobCellArraySetKnobCellOrderV21, 46, o.cellArray.SetKnobCellOrder(2), H(o.cellArray), i(2)),
        R(TdControlKnobCellArrayGetPeerSubstituteSwitchV21, 46, o.cellArray.GetPeerSubstituteSwitch(o.ii), H(o.cellArray), OP),
        R(TdControlKnobCellArraySetPeerSubstituteSwitchV21, 46, o.cellArray.SetPeerSubstituteSwitch(3), H(o.cellArray), i(3)),
        R(TdControlKnobCellArrayGetPeerKnobCellIDV21, 46, o.cellArray.GetPeerKnobCellID(6u, o.uu), H(o.cellArray), u(6), OP),
        Row{"TdControlKnobCellArrayGetPeerKnobCellV21", 46,
            [](Objects& o, std::string& want) -> tERR {
                // The concrete cell type is needed here, while the control's own GetPeerKnobCell
                // takes a TdControl*.
                TdControlKnobCell* c = nullptr;
                // After the position come one out-pointer for the cell and one for the number in
                // uu.
                want = A(H(o.cellArray), u(7), OP, OP);
                return o.cellArray.GetPeerKnobCell(7u, c, o.uu);
            }},
        R(TdControlKnobCellArrayAddPeerKnobCellBrowserV21, 46,
          o.cellArray.AddPeerKnobCell(8u, &o.cell, o.uu, &o.cBrowser), H(o.cellArray), u(8), H(o.cell), OP, H(o.cBrowser)),
        R(TdControlKnobCellArrayAddPeerKnobCellV21, 46, o.cellArray.AddPeerKnobCell(9u, &o.cell, o.uu), H(o.cellArray),
          u(9), H(o.cell), OP),
        R(TdControlKnobCellArrayNewConfigPage, 46, o.cellArray.NewConfigPage(1u), H(o.cellArray), u(1)),
        R(TdControlKnobCellArrayNewPage, 46, o.cellArray.NewPage(2u), H(o.cellArray), u(2)),
        R(TdControlKnobCellArrayNewGroup, 46, o.cellArray.NewGroup(3u, 4u), H(o.cellArray), u(3), u(4)),
        Row{"TdControlKnobCellArrayGetContainedControlByMemberID", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControl* c = nullptr;
                // Looks up by member id with 11; the next row looks up by index with 12. The
                // methods take the same kinds of arguments, so the different numbers help to tell
                // a mix-up.
                want = A(H(o.cellArray), u(11), OP);
                return o.cellArray.GetContainedControlByMemberID(11u, &c);
            }},
        Row{"TdControlKnobCellArrayGetContainedControlByIndex", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControl* c = nullptr;
                // Position and id share the tag "u:", so the text cannot show which kind of number
                // was meant; the entry name does that.
                want = A(H(o.cellArray), u(12), OP);
                return o.cellArray.GetContainedControlByIndex(12u, &c);
            }},
        R(TdControlKnobCellArrayReplace, 46, o.cellArray.Replace(0u, &o.cell), H(o.cellArray), u(0), H(o.cell)),
        R(TdControlKnobCellArrayRemove, 46, o.cellArray.Remove(13u), H(o.cellArray), u(13)),
        R(TdControlKnobCellArrayPushBackBrowserV21, 46, o.cellArray.PushBack(&o.cell, o.uu, &o.cBrowser), H(o.cellArray),
          H(o.cell), OP, H(o.cBrowser)),
        R(TdControlKnobCellArrayPushBackV21, 46, o.cellArray.PushBack(&o.cell, o.uu), H(o.cellArray), H(o.cell), OP),
        Row{"TdControlKnobCellArrayGetConfigPages", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<unsigned> v;
                // A plain list of numbers needs one body, and no filter is passed.
                want = A(H(o.cellArray), O);
                return o.cellArray.GetConfigPages(v);
            }},
        Row{"TdControlKnobCellArrayGetPages", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<unsigned> v;
                // Same arguments as for the configuration pages, so the entry name is what
                // separates the two rows.
                want = A(H(o.cellArray), O);
                return o.cellArray.GetPages(v);
            }},
        Row{"TdControlKnobCellArrayGetGroups", 45,
            [](Objects& o, std::string& want) -> tERR {
                // The groups come back as separately allocated objects, which the caller has to
                // free.
                std::vector<KnobCellArrayGroupEntry*> v;
                // Fixed before the call, as it depends on nothing but cellArray's handle.
                want = A(H(o.cellArray), O, O);
                // Kept in a variable because the entries have to be deleted between the call and
                // the return.
                const tERR r = o.cellArray.GetGroups(v);
                // Frees the entries that GetGroups put in the vector. When it is left empty, the
                // loop does nothing.
                for (auto* e : v) delete e;
                return r;
            }},
        // Primitives.
        R(TdPrimitiveControlLoadValueTableFloatV21, 46, o.pKnob.LoadValueTable(std::vector<float>{1.5f, 2.5f}, 2),
          H(o.pKnob), V(std::vector<float>{1.5f, 2.5f}), i(2)),
        R(TdPrimitiveControlLoadValueTableInt32, 46, o.pKnob.LoadValueTable(std::vector<int>{-48, 6}), H(o.pKnob),
          V(std::vector<int>{-48, 6})),
        R(TdPrimitiveControlLoadValueTableInterpolatedFloatV21, 46, o.pKnob.LoadValueTableInterpolated(-64.0f, 64.0f, 2),
          H(o.pKnob), f(-64.0f), f(64.0f), i(2)),
        R(TdPrimitiveControlLoadValueTableInterpolatedInt32, 46, o.pKnob.LoadValueTableInterpolated(-48, 6), H(o.pKnob),
          i(-48), i(6)),
        R(TdPrimitiveControlLoadValueAtFloatV21, 46, o.pKnob.LoadValueAt(uint16_t(65535), 0.25f, 1), H(o.pKnob), u(65535),
          f(0.25f), i(1)),
        R(TdPrimitiveControlLoadValueAtInt32, 46, o.pKnob.LoadValueAt(uint16_t(3), -7), H(o.pKnob), u(3), i(-7)),
        R(TdPrimitiveControlLoadValueAtStrings48Long, 46,
          o.pKnob.LoadValueAt(uint16_t(1), tTdString(L"\u2205"), tTdString(L"Phase"), tTdString(L"Phase Invert")),
          H(o.pKnob), u(1), S(L"\u2205"), S(L"Phase"), S(L"Phase Invert")),
        R(TdPrimitiveControlLoadValueAtString, 46, o.pKnob.LoadValueAt(uint16_t(0), tTdString(L"-Inf")), H(o.pKnob), u(0),
          S(L"-Inf")),
        R(TdPrimitiveControlGetValueTableSizeV21, 46, o.pKnob.GetValueTableSize(o.ww), H(o.pKnob), OP),
        R(TdPrimitiveControlGetVirtualValueTableSizeV21, 46, o.pKnob.GetVirtualValueTableSize(o.ww), H(o.pKnob), OP),
        R(TdPrimitiveControlGetValueTypeV21, 46, o.pKnob.GetValueType(o.ii), H(o.pKnob), OP),
        R(TdPrimitiveControlGetValueAtFloatV21, 46, o.pKnob.GetValueAt(uint16_t(4), o.ff), H(o.pKnob), u(4), OP),
        R(TdPrimitiveControlGetValueAtInt32V21, 46, o.pKnob.GetValueAt(uint16_t(5), o.ii), H(o.pKnob), u(5), OP),
        R(TdPrimitiveControlGetValueAtString, 46, o.pKnob.GetValueAt(uint16_t(6), o.ss, 8), H(o.pKnob), u(6), O, i(8)),
        R(TdPrimitiveControlGetIndexForValueInt32V21, 46, o.pKnob.GetIndexForValue(-3, o.ww), H(o.pKnob), i(-3), OP),
        R(TdPrimitiveControlGetIndexForValueFloatV21, 46, o.pKnob.GetIndexForValue(-3.5f, o.ww), H(o.pKnob), f(-3.5f), OP),
        R(TdPrimitiveControlGetIndexForValueString, 46, o.pKnob.GetIndexForValue(std::wstring(L""), o.ww), H(o.pKnob),
          S(L""), S(L""), S(L""), OP),
        R(TdPrimitiveControlGetCurrentIndexV21, 46, o.pKnob.GetCurrentIndex(o.ww), H(o.pKnob), OP),
        R(TdPrimitiveControlSetCurrentIndex, 46, o.pKnob.SetCurrentIndex(uint16_t(64), 99u), H(o.pKnob), u(64), u(99)),
        R(TdPrimitiveControlAdjustCurrentIndexByDelta, 46, o.pKnob.AdjustCurrentIndexByDelta(short(-2)), H(o.pKnob), i(-2)),
        R(TdPrimitiveControlGetCurrentValueFloatV21, 46, o.pKnob.GetCurrentValue(o.ff), H(o.pKnob), OP),
        R(TdPrimitiveControlGetCurrentValueInt32V21, 46, o.pKnob.GetCurrentValue(o.ii), H(o.pKnob), OP),
        R(TdPrimitiveControlGetCurrentValueString, 46, o.pKnob.GetCurrentValue(o.ss, 4), H(o.pKnob), O, i(4)),
        R(TdPrimitiveControlSetCurrentValueFloat, 46, o.pKnob.SetCurrentValue(1.0f), H(o.pKnob), f(1.0f)),
        R(TdPrimitiveControlSetCurrentValueInt32, 46, o.pKnob.SetCurrentValue(-64), H(o.pKnob), i(-64)),
        R(TdPrimitiveControlAdjustCurrentValueByDeltaFloat, 46, o.pKnob.AdjustCurrentValueByDelta(0.5f), H(o.pKnob),
          f(0.5f)),
        R(TdPrimitiveControlAdjustCurrentValueByDeltaInt32, 46, o.pKnob.AdjustCurrentValueByDelta(-1), H(o.pKnob), i(-1)),
        R(TdPrimitiveControlRequestToChangeIndex, 46, o.pKnob.RequestToChangeIndex(uint16_t(2)), H(o.pKnob), u(2)),
        R(TdPrimitiveControlRequestToChangeIndexTimeStamp, 46, o.pKnob.RequestToChangeIndexTimeStamp(uint16_t(3), 4u),
          H(o.pKnob), u(3), u(4)),
        R(TdPrimitiveControlRequestToAdjustCurrentIndexByDelta, 46, o.pKnob.RequestToAdjustCurrentIndexByDelta(short(5)),
          H(o.pKnob), i(5)),
        R(TdPrimitiveControlRequestToChangeFloatValue, 46, o.pKnob.RequestToChangeFloatValue(-0.5f), H(o.pKnob), f(-0.5f)),
        R(TdPrimitiveControlRequestToChangeIntValue, 46, o.pKnob.RequestToChangeIntValue(6), H(o.pKnob), i(6)),
        R(TdPrimitiveControlRequestToChangeStringValues, 46,
          o.pKnob.RequestToChangeStringValues(tTdString(L"a"), tTdString(L"b"), tTdString(L"c")), H(o.pKnob), S(L"a"),
          S(L"b"), S(L"c")),
        R(TdPrimitiveControlIsAlgorithmic, 0, o.pKnob.IsAlgorithmic() && false, H(o.pKnob)),
        R(TdPrimitiveControlGetAlgorithmId, 0, o.pKnob.GetAlgorithmId() * 0, H(o.pKnob)),
        R(TdPrimitiveControlSetAlgorithmIdV21, 0, o.pKnob.SetAlgorithmId(3), H(o.pKnob), i(3)),
        R(TdPrimitiveControlIsValueIsCalculatedByTable, 0, o.pKnob.IsValueIsCalculatedByTable() && false, H(o.pKnob)),
        R(TdPrimitiveControlSetValueIsCalculatedByTable, 0, o.pKnob.SetValueIsCalculatedByTable(true), H(o.pKnob), b(true)),
        R(TdPrimitiveControlChangeAlgorithmicValueAtFloat, 46, o.pKnob.ChangeAlgorithmicValueAt(2.0f, uint16_t(1)),
          H(o.pKnob), f(2.0f), u(1)),
        R(TdPrimitiveControlChangeAlgorithmicValueAtInt32, 46, o.pKnob.ChangeAlgorithmicValueAt(2, uint16_t(1)), H(o.pKnob),
          i(2), u(1)),
        R(TdPrimitiveControlChangeAlgorithmicTextAtString, 46,
          o.pKnob.ChangeAlgorithmicTextAt(tTdString(L"x"), uint16_t(2)), H(o.pKnob), S(L"x"), u(2)),
        R(TdPrimitiveControlChangeAlgorithmicTextAtStrings48Long, 46,
          o.pKnob.ChangeAlgorithmicTextAt(tTdString(L"a"), tTdString(L"bb"), tTdString(L"ccc"), uint16_t(3)), H(o.pKnob),
          S(L"a"), S(L"bb"), S(L"ccc"), u(3)),
        R(TdPrimitiveControlChangeText, 46, o.pText.ChangeText(tTdString(L"In 3 - Vox"), uint16_t(0)), H(o.pText),
          S(L"In 3 - Vox"), u(0)),
        R(TdPrimitiveControlChangeTextStrings48Long, 46,
          o.pText.ChangeText(tTdString(L"a"), tTdString(L"b"), tTdString(L"c"), uint16_t(0)), H(o.pText), S(L"a"), S(L"b"),
          S(L"c"), u(0)),
        R(TdPrimitiveControlSetAlternateTable, 46, o.pKnob.SetAlternateTable(o.table), H(o.pKnob), H(o.table)),
        R(TdPrimitiveControlDetachFromAlternateTable, 46, o.pKnob.DetachFromAlternateTable(), H(o.pKnob)),
        R(TdPrimitiveControlIsUsingAlternateTable, 0, o.pKnob.IsUsingAlternateTable() && false, H(o.pKnob)),
        R(TdPrimitiveControlFreeze, 46, o.pKnob.Freeze(), H(o.pKnob)),
        R(TdPrimitiveControlThaw, 46, o.pKnob.Thaw(), H(o.pKnob)),
        R(TdPrimitiveControlRefresh, 46, o.pKnob.Refresh(), H(o.pKnob)),
        R(TdPrimitiveControlReset, 0, o.pKnob.Reset(), H(o.pKnob)),
        R(TdPrimitiveControlDisableStateChangeCallbacks, 0, o.pKnob.DisableStateChangeCallbacks(true), H(o.pKnob), b(true)),
        R(TdPrimitiveControlMakeConfirmationCallback, 0, o.pKnob.MakeConfirmationCallback(false), H(o.pKnob), b(false)),
        R(TdPrimitiveControlGetMakeConfirmationCallbackStatusV21, 0, o.pKnob.GetMakeConfirmationCallbackStatus(o.bb),
          H(o.pKnob), OP),
        R(TdPrimitiveControlGetIdV21, 46, o.pKnob.GetId(o.uu), H(o.pKnob), OP),
        Row{"TdPrimitiveControlGetParent", 46,
            [](Objects& o, std::string& want) -> tERR {
                // A primitive's parent is a control, and it is returned by reference, unlike the
                // parent queries on controls and processors, which take an address.
                TdControl* c = nullptr;
                want = A(H(o.pKnob), OP);
                return o.pKnob.GetParent(c);
            }},
        R(TdPrimitiveControlGetParentMemberControlIdV21, 0, o.pKnob.GetParentMemberControlId(o.uu), H(o.pKnob), OP),
        Row{"TdPrimitiveControlGetTdPrimitiveControlBrowser", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdPrimitiveControlBrowser* p = nullptr;
                // One out-pointer, as in the matching row for controls.
                want = A(H(o.pKnob), OP);
                return o.pKnob.GetTdPrimitiveControlBrowser(&p);
            }},
        R(TdPrimitiveControlAssignToPrimitiveControlBrowser, 46, o.pKnob.AssignTo(o.pcBrowser), H(o.pKnob), H(o.pcBrowser)),
        R(TdPrimitiveControlAssignToPrimitiveControl, 46, o.pKnob.AssignTo(static_cast<const TdPrimitiveControl&>(o.pLed)),
          H(o.pKnob), H(o.pLed)),
        R(TdPrimitiveControlAssignToString, 46, o.pKnob.AssignTo(tTdString(L"Knob 1")), H(o.pKnob), S(L"Knob 1")),
        R(TdPrimitiveControlGetPersistenceIDForAssignedControl, 46, o.pKnob.GetPersistenceIDForAssignedControl(o.ss),
          H(o.pKnob), O),
        R(TdPrimitiveControlSetUserVisibleName, 46, o.pKnob.SetUserVisibleName(tTdString(L"Pan")), H(o.pKnob), S(L"Pan")),
        R(TdPrimitiveControlSetSimpleFriendlyName, 46, o.pKnob.SetSimpleFriendlyName(tTdString(L"P")), H(o.pKnob), S(L"P")),
        R(TdPrimitiveControlSetPersistenceID, 46, o.pKnob.SetPersistenceID(tTdString(L"pan")), H(o.pKnob), S(L"pan")),
        R(TdPrimitiveControlInitializeV21, 46, o.pKnob.Initialize(1, uint16_t(129)), H(o.pKnob), i(1), u(129)),
        R(TdPrimitiveControlIsInitializedByProcessorModeler, 0, o.pKnob.IsInitializedByProcessorModeler() && false,
          H(o.pKnob)),
        R(TdPrimitiveControlCommandV21, 46, o.pKnob.TdPrimitiveControlCommand(7, 8, 9, o.uu, nullptr, nullptr), H(o.pKnob),
          u(7), u(8), u(9), OP, hx(nullptr), hx(nullptr)),
        RV(TdPrimitiveControlSetClientWrapper, 0, TdPrimitiveControl::SetClientWrapper(fake(30), fake(31)), hx(fake(30)),
           hx(fake(31))),
#define PRIMITIVE_KIND_ROWS(K, member) \
    constructorRow<K>(#K "Constructor"), destructorRow<K>(#K "Destructor"), \
        R(K##GetTypeV21, 46, o.member.GetType(o.ii), H(o.member), OP)
        PRIMITIVE_KIND_ROWS(TdPrimitiveAutomationStatus, pAut),
        R(TdPrimitiveAutomationStatusGetAutomationModeV21, 46, o.pAut.GetAutomationMode(o.ii), H(o.pAut), OP),
        R(TdPrimitiveAutomationStatusSetAutomationModeV21, 46, o.pAut.SetAutomationMode(3), H(o.pAut), i(3)),
        PRIMITIVE_KIND_ROWS(TdPrimitiveBitmapDisplay, pBmp),
        R(TdPrimitiveBitmapDisplaySetBitmapTable, 46, o.pBmp.SetBitmapTable(&o.bitmap), H(o.pBmp), H(o.bitmap)),
        PRIMITIVE_KIND_ROWS(TdPrimitiveGraph, pGraph),
        R(TdPrimitiveGraphGetGraphIsCleared, 0, o.pGraph.GetGraphIsCleared() && false, H(o.pGraph)),
        R(TdPrimitiveGraphGetPointIsCleared, 0, o.pGraph.GetPointIsCleared() && false, H(o.pGraph)),
        R(TdPrimitiveGraphGetPointColorV21, 46, o.pGraph.GetPointColor(o.uu), H(o.pGraph), OP),
        R(TdPrimitiveGraphSetPointColor, 46, o.pGraph.SetPointColor(0xFF00FFu), H(o.pGraph), u(0xFF00FF)),
        R(TdPrimitiveGraphGetPointStyleV21, 46, o.pGraph.GetPointStyle(o.ii), H(o.pGraph), OP),
        R(TdPrimitiveGraphSetPointStyleV21, 46, o.pGraph.SetPointStyle(2), H(o.pGraph), i(2)),
        R(TdPrimitiveGraphGetCurveColorV21, 46, o.pGraph.GetCurveColor(o.uu), H(o.pGraph), OP),
        R(TdPrimitiveGraphSetCurveColor, 46, o.pGraph.SetCurveColor(7u), H(o.pGraph), u(7)),
        R(TdPrimitiveGraphGetCurveStyleV21, 46, o.pGraph.GetCurveStyle(o.ii), H(o.pGraph), OP),
        R(TdPrimitiveGraphSetCurveStyle, 46, o.pGraph.SetCurveStyle(1), H(o.pGraph), i(1)),
        Row{"TdPrimitiveGraphGetPointV21", 46,
            [](Objects& o, std::string& want) -> tERR {
                tPoint p;
                // A point is passed to the library as separate numbers, not as a struct: DrawPoint
                // expects two floats, and reading the point back expects two out-pointers.
                want = A(H(o.pGraph), OP, OP);
                return o.pGraph.GetPoint(p);
            }},
        R(TdPrimitiveGraphDrawPointV21, 46, o.pGraph.DrawPoint(tPoint{1.5f, -2.0f}), H(o.pGraph), f(1.5f), f(-2.0f)),
        R(TdPrimitiveGraphClearPoint, 46, o.pGraph.ClearPoint(), H(o.pGraph)),
        R(TdPrimitiveGraphClearCurve, 46, o.pGraph.ClearCurve(), H(o.pGraph)),
        Row{"TdPrimitiveGraphGetCurve", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<tPoint> v;
                // The curve follows the same split when read back, with two bodies rather than one
                // list of points.
                want = A(H(o.pGraph), O, O);
                return o.pGraph.GetCurve(v);
            }},
        Row{"TdPrimitiveGraphDrawCurve", 46,
            [](Objects& o, std::string& want) -> tERR {
                // Four different values, so that both the split and the order of the points can be
                // seen in the expected bytes.
                std::vector<tPoint> v{{1, 2}, {3, 4}};
                // The points are taken apart into one array of first members, {1, 3}, and one of
                // second members, {2, 4}. On a little-endian machine these read
                // "B:0000803f00004040" and "B:0000004000008040". Passing the points as they lie in
                // memory would give 1, 2, 3, 4 in one run and not match.
                want = A(H(o.pGraph), V(std::vector<float>{1, 3}), V(std::vector<float>{2, 4}));
                return o.pGraph.DrawCurve(v);
            }},
        Row{"TdPrimitiveGraphGetBitmapPointSizeV21", 46,
            [](Objects& o, std::string& want) -> tERR {
                tPoint p;
                // The size is returned in a tPoint too, so it needs two out-pointers as GetPoint
                // does.
                want = A(H(o.pGraph), OP, OP);
                return o.pGraph.GetBitmapPointSize(p);
            }},
        R(TdPrimitiveGraphLoadBitmapPoint, 46, o.pGraph.LoadBitmapPoint(&o.bitmap), H(o.pGraph), H(o.bitmap)),
        Row{"TdPrimitiveGraphGetBitmapBackgroundSizeV21", 46,
            [](Objects& o, std::string& want) -> tERR {
                tPoint p;
                // Matches the row for the bitmap point's size, so a mix-up between the two would
                // be seen only in the entry name.
                want = A(H(o.pGraph), OP, OP);
                return o.pGraph.GetBitmapBackgroundSize(p);
            }},
        R(TdPrimitiveGraphLoadBitmapBackground, 46, o.pGraph.LoadBitmapBackground(nullptr), H(o.pGraph), hx(nullptr)),
        PRIMITIVE_KIND_ROWS(TdPrimitiveJoystick, pJoy),
        R(TdPrimitiveJoystickGetValueTableDimensionsV21, 46, o.pJoy.GetValueTableDimensions(o.ww, o.ww2), H(o.pJoy), OP, OP),
        R(TdPrimitiveJoystickInitializePositionV21, 46, o.pJoy.Initialize(1, uint16_t(10), uint16_t(20)), H(o.pJoy), i(1),
          u(10), u(20)),
        PRIMITIVE_KIND_ROWS(TdPrimitiveKnob, pKnob),
        R(TdPrimitiveKnobGetPositionRingIndexV21, 46, o.pKnob.GetPositionRingIndex(o.uu), H(o.pKnob), OP),
        R(TdPrimitiveKnobSetPositionRingIndex, 46, o.pKnob.SetPositionRingIndex(4u), H(o.pKnob), u(4)),
        R(TdPrimitiveKnobGetPositionRingOverrideV21, 46, o.pKnob.GetPositionRingOverride(o.bb), H(o.pKnob), OP),
        R(TdPrimitiveKnobSetPositionRingOverride, 46, o.pKnob.SetPositionRingOverride(true), H(o.pKnob), b(true)),
        R(TdPrimitiveKnobGetPositionRingModeV21, 46, o.pKnob.GetPositionRingMode(o.ii), H(o.pKnob), OP),
        R(TdPrimitiveKnobSetPositionRingModeV21, 46, o.pKnob.SetPositionRingMode(2), H(o.pKnob), i(2)),
        R(TdPrimitiveKnobGetNumberOfRotationsV21, 46, o.pKnob.GetNumberOfRotations(o.uu), H(o.pKnob), OP),
        R(TdPrimitiveKnobSetNumberOfRotations, 46, o.pKnob.SetNumberOfRotations(3u), H(o.pKnob), u(3)),
        PRIMITIVE_KIND_ROWS(TdPrimitiveLed, pLed),
        PRIMITIVE_KIND_ROWS(TdPrimitiveMeter, pMeter),
        R(TdPrimitiveMeterGetMeterPositionModeV21, 46, o.pMeter.GetMeterPositionMode(o.ii), H(o.pMeter), OP),
        R(TdPrimitiveMeterSetMeterPositionModeV21, 46, o.pMeter.SetMeterPositionMode(1), H(o.pMeter), i(1)),
        R(TdPrimitiveMeterGetRoleV21, 46, o.pMeter.GetRole(o.ii), H(o.pMeter), OP),
        R(TdPrimitiveMeterSetRoleV21, 46, o.pMeter.SetRole(2), H(o.pMeter), i(2)),
        R(TdPrimitiveMeterGetMeterTypeV21, 46, o.pMeter.GetMeterType(o.ii), H(o.pMeter), OP),
        R(TdPrimitiveMeterSetMeterTypeV21, 46, o.pMeter.SetMeterType(3), H(o.pMeter), i(3)),
        PRIMITIVE_KIND_ROWS(TdPrimitiveSlider, pSlider),
        PRIMITIVE_KIND_ROWS(TdPrimitiveSwitch, pSwitch),
        R(TdPrimitiveSwitchGetSwitchModeV21, 46, o.pSwitch.GetSwitchMode(o.ii), H(o.pSwitch), OP),
        R(TdPrimitiveSwitchSetSwitchModeV21, 46, o.pSwitch.SetSwitchMode(1), H(o.pSwitch), i(1)),
        PRIMITIVE_KIND_ROWS(TdPrimitiveTextDisplay, pText),
        PRIMITIVE_KIND_ROWS(TdPrimitiveTrackball, pTrack),
        R(TdPrimitiveTrackballTrackballMoved, 46, o.pTrack.TrackballMoved(-3, 4, 0.5f), H(o.pTrack), i(-3), i(4), f(0.5f)),
        R(TdPrimitiveTrackballGetNumTicksPerRevolutionV21, 46, o.pTrack.GetNumTicksPerRevolution(o.uu), H(o.pTrack), OP),
        R(TdPrimitiveTrackballSetNumTicksPerRevolution, 46, o.pTrack.SetNumTicksPerRevolution(96u), H(o.pTrack), u(96)),
        PRIMITIVE_KIND_ROWS(TdPrimitiveWheel, pWheel),
        R(TdPrimitiveWheelSetSurfaceWheelDetails, 46, o.pWheel.SetSurfaceWheelDetails(1u, 2u), H(o.pWheel), u(1), u(2)),
        R(TdPrimitiveWheelGetCoarseTicksMoved, 46, o.pWheel.GetCoarseTicksMoved(o.ii), H(o.pWheel), OP),
        R(TdPrimitiveWheelGetNumTicksPerCoarseTick, 46, o.pWheel.GetNumTicksPerCoarseTick(o.uu), H(o.pWheel), OP),
        R(TdPrimitiveWheelGetUseSurfaceUpdateBatching, 46, o.pWheel.GetUseSurfaceUpdateBatching(o.bb), H(o.pWheel), OP),
        R(TdPrimitiveWheelSetUseSurfaceUpdateBatching, 46, o.pWheel.SetUseSurfaceUpdateBatching(false), H(o.pWheel),
          b(false)),
        R(TdPrimitiveWheelWheelMoved, 46, o.pWheel.WheelMoved(-5, 1.5f), H(o.pWheel), i(-5), f(1.5f)),
        R(TdPrimitiveWheelGetNumTicksPerRevolutionV21, 46, o.pWheel.GetNumTicksPerRevolution(o.uu), H(o.pWheel), OP),
        R(TdPrimitiveWheelSetNumTicksPerRevolution, 46, o.pWheel.SetNumTicksPerRevolution(24u), H(o.pWheel), u(24)),
        // Browsers.
        R(TdBrowserGetAttributeStringString, 46, o.browser.GetAttribute(tTdString(L"a"), o.ss, true, false), H(o.browser),
          S(L"a"), O, b(true), b(false)),
        R(TdBrowserGetAttributeStringInt32V21, 46, o.browser.GetAttribute(tTdString(L"a"), o.ii, false, true),
          H(o.browser), S(L"a"), OP, b(false), b(true)),
        R(TdBrowserGetAttributeUint32String, 46, o.browser.GetAttribute(5u, o.ss, true, true), H(o.browser), u(5), O,
          b(true), b(true)),
        R(TdBrowserGetAttributeUint32Int32V21, 46, o.browser.GetAttribute(6u, o.ii, false, false), H(o.browser), u(6), OP,
          b(false), b(false)),
        R(TdBrowserGetAttributeAtribIDStringV21, 46, o.browser.GetAttribute(tATRIBID(-7), o.ss, true, false), H(o.browser),
          i(-7), O, b(true), b(false)),
        R(TdBrowserGetAllAttributes2, 45, o.browser.GetAllAttributes2(o.bindings, true), H(o.browser), O, O, b(true)),
        R(TdBrowserGetAllPrimitiveAttributesInStringForm, 45,
          o.browser.GetAllPrimitiveAttributesInStringForm(o.bindings, false), H(o.browser), O, O, b(false)),
        R(TdBrowserGetSimpleFriendlyName, 46, o.browser.GetSimpleFriendlyName(o.ss), H(o.browser), O),
        R(TdBrowserGetPersistenceID, 46, o.browser.GetPersistenceID(o.ss), H(o.browser), O),
        R(TdBrowserRefreshBaseAttributes, 46, o.browser.RefreshBaseAttributes(), H(o.browser)),
        R(TdBrowserSetIsDirectToNodeConnection, 0, o.browser.SetIsDirectToNodeConnection(true), H(o.browser), b(true)),
        RV(TdBrowserSetClientWrapper, 0, TdBrowser::SetClientWrapper(fake(32), fake(33)), hx(fake(32)), hx(fake(33))),
        RV(TdBrowserDestroy, 0, TdBrowser::Destroy(new TdBrowser(fake(34))), hx(fake(34))),
        R(TdControlBrowserGetControlTypeV21, 46, o.cBrowser.GetControlType(o.ii), H(o.cBrowser), OP),
        R(TdControlBrowserAssignToControlBrowser, 46, o.cBrowser.AssignTo(&o.swBrowser), H(o.cBrowser), H(o.swBrowser)),
        R(TdControlBrowserAssignToControl, 46, o.cBrowser.AssignTo(static_cast<const TdControl*>(&o.fader)), H(o.cBrowser),
          H(o.fader)),
        R(TdControlBrowserSyncPrimitiveControl, 0, o.cBrowser.SyncPrimitiveControl(3u), H(o.cBrowser), u(3)),
        R(TdControlBrowserSyncControl, 0, o.cBrowser.SyncControl(), H(o.cBrowser)),
        R(TdControlBrowserRefreshFromRemote, 46, o.cBrowser.RefreshFromRemote(), H(o.cBrowser)),
        Row{"TdControlBrowserGetChildKnobCellArray", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControlKnobCellArrayBrowser* a = nullptr;
                // One out-pointer, although a child asked for through a cell-array browser takes
                // three further below.
                want = A(H(o.cBrowser), OP);
                return o.cBrowser.GetChildKnobCellArray(a);
            }},
        R(TdControlBrowserGetHasChildV21, 46, o.cBrowser.GetHasChild(o.bb), H(o.cBrowser), OP),
        Row{"TdControlBrowserGetPeerKnobCellV21", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControlBrowser* c = nullptr;
                // The same shape as the peer query on a control: one out-pointer for the peer and
                // one for the number.
                want = A(H(o.cBrowser), OP, OP);
                return o.cBrowser.GetPeerKnobCell(c, o.uu);
            }},
        R(TdControlBrowserGetIsPeerV21, 46, o.cBrowser.GetIsPeer(o.bb, o.uu), H(o.cBrowser), OP, OP),
        R(TdControlBrowserGetHasPeerV21, 46, o.cBrowser.GetHasPeer(o.bb, o.uu), H(o.cBrowser), OP, OP),
        R(TdControlBrowserGetAssignedMemberControlIDV21, 46, o.cBrowser.GetAssignedMemberControlID(o.uu), H(o.cBrowser), OP),
        R(TdControlBrowserGetContainedControlCountV21, 46, o.cBrowser.GetContainedControlCount(o.ii), H(o.cBrowser), OP),
        R(TdControlBrowserGetContainedPrimitiveControlCountV21, 46, o.cBrowser.GetContainedPrimitiveControlCount(o.ii),
          H(o.cBrowser), OP),
        R(TdControlBrowserGetAttributeForContainedPrimitiveAtribIDInt32V21, 46,
          o.cBrowser.GetAttributeForContainedPrimitive(1, tATRIBID(2), o.ii), H(o.cBrowser), i(1), i(2), OP),
        R(TdControlBrowserGetAttributeForContainedPrimitiveAtribIDStringV21, 46,
          o.cBrowser.GetAttributeForContainedPrimitive(3, tATRIBID(4), o.ss), H(o.cBrowser), i(3), i(4), O),
        R(TdControlBrowserGetAttributeForContainedPrimitiveStringInt32V21, 46,
          o.cBrowser.GetAttributeForContainedPrimitive(5, tTdString(L"x"), o.ii), H(o.cBrowser), i(5), S(L"x"), OP),
        R(TdControlBrowserGetAttributeForContainedPrimitiveStringString, 46,
          o.cBrowser.GetAttributeForContainedPrimitive(6, tTdString(L"y"), o.ss), H(o.cBrowser), i(6), S(L"y"), O),
        Row{"TdControlBrowserGetInfoForAllContainedControls", 45,
            [](Objects& o, std::string& want) -> tERR {
                // Each element describes one control as a struct with several members. The library
                // does not see that struct; the row expects a body for each piece the wrapper
                // collects.
                std::vector<tOneTdControlInfo> v;
                want = A(H(o.cBrowser), O, O, O, O, O, O, O, O, O, O, O);
                return o.cBrowser.GetInfoForAllContainedControls(v);
            }},
        Row{"TdControlBrowserGetAllContainedControlsV21", 45,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<OneTdControlBrowserEntryW> v;
                // Seven bodies. The rows that return a single OneTdControlBrowserEntryW expect
                // seven out-pointers, so this list is the same set of pieces, one array per piece.
                want = A(H(o.cBrowser), O, O, O, O, O, O, O);
                return o.cBrowser.GetAllContainedControls(v);
            }},
        Row{"TdControlBrowserGetAllContainedPrimitiveControlsV21", 45,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<OneTdPrimitiveControlBrowserEntryW> v;
                // One body fewer than for controls. The two entry types are different, so the
                // lists must not be copied from one row to the other.
                want = A(H(o.cBrowser), O, O, O, O, O, O);
                return o.cBrowser.GetAllContainedPrimitiveControls(v);
            }},
        Row{"TdControlBrowserGetOneContainedControl", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControlBrowser* c = nullptr;
                // The index is signed here, "i:2", unlike the unsigned positions in the cell-array
                // rows. Three out-pointers serve the one browser.
                want = A(H(o.cBrowser), i(2), OP, OP, OP);
                return o.cBrowser.GetOneContainedControl(2, &c);
            }},
        R(TdControlDualJoystickBrowserGetJoystick1UsedV21, 46, o.djBrowser.GetJoystick1Used(o.bb), H(o.djBrowser), OP),
        R(TdControlKnobCellArrayBrowserGetKnobCellOrderV21, 46, o.kaBrowser.GetKnobCellOrder(o.ii), H(o.kaBrowser), OP),
        R(TdControlKnobCellArrayBrowserAssignToPage, 46, o.kaBrowser.AssignToPage(&o.cellArray, 3, 1), H(o.kaBrowser),
          H(o.cellArray), i(3), i(1)),
        R(TdControlKnobCellArrayBrowserRefreshFromRemote, 46, o.kaBrowser.RefreshFromRemote(), H(o.kaBrowser)),
        R(TdControlKnobCellArrayBrowserGetPeerSubstituteSwitchV21, 46, o.kaBrowser.GetPeerSubstituteSwitch(o.ii),
          H(o.kaBrowser), OP),
        R(TdControlKnobCellArrayBrowserAssignToTheseIDs, 46, o.kaBrowser.AssignToTheseIDs(&o.cellArray, {4, -5}),
          H(o.kaBrowser), H(o.cellArray), V(std::vector<int>{4, -5})),
        R(TdControlKnobCellArrayBrowserAssignToTheseIndices, 46, o.kaBrowser.AssignToTheseIndices(nullptr, {}),
          H(o.kaBrowser), hx(nullptr), "B:"),
        Row{"TdControlKnobCellArrayBrowserEngageChildIfOneExistsV21", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControlKnobCellArrayBrowser* c = nullptr;
                // One out-pointer more than the GetChild row below, because this call also reports
                // through bb whether a child existed.
                want = A(H(o.kaBrowser), u(1), OP, OP, OP, OP);
                return o.kaBrowser.EngageChildIfOneExists(1u, o.bb, c);
            }},
        Row{"TdControlKnobCellArrayBrowserGetChild", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControlKnobCellArrayBrowser* c = nullptr;
                // Unsigned position, then the three out-pointers that return a browser.
                want = A(H(o.kaBrowser), u(2), OP, OP, OP);
                return o.kaBrowser.GetChild(2u, c);
            }},
        Row{"TdControlKnobCellArrayBrowserGetPeerKnobCell", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControlBrowser* c = nullptr;
                // The peer is typed as a general TdControlBrowser, but the entry's arguments have
                // the same shape as for a child; position 3 instead of 2 keeps the rows distinct.
                want = A(H(o.kaBrowser), u(3), OP, OP, OP);
                return o.kaBrowser.GetPeerKnobCell(3u, c);
            }},
        Row{"TdControlKnobCellArrayBrowserGetConfigPages", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<unsigned> v;
                // Numbers only, so one body, as in the matching row for the cell array itself.
                want = A(H(o.kaBrowser), O);
                return o.kaBrowser.GetConfigPages(v);
            }},
        Row{"TdControlKnobCellArrayBrowserGetPages", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<unsigned> v;
                // The browser's handle, not cellArray's, comes first: the same question exists for
                // both objects, under different entries.
                want = A(H(o.kaBrowser), O);
                return o.kaBrowser.GetPages(v);
            }},
        R(TdControlMultiMeterBrowserGetMasterMeterTypeV21, 46, o.mmBrowser.GetMasterMeterType(o.ii), H(o.mmBrowser), OP),
        R(TdControlSwitchBrowserGetSwitchModeV21, 46, o.swBrowser.GetSwitchMode(o.ii), H(o.swBrowser), OP),
        R(TdNodeBrowserGetContainedProcessorCountV21, 46, o.nBrowser.GetContainedProcessorCount(o.ii), H(o.nBrowser), OP),
        R(TdNodeBrowserGetContainedSurfaceCountV21, 46, o.nBrowser.GetContainedSurfaceCount(o.ii), H(o.nBrowser), OP),
        R(TdNodeBrowserGetNetworkObjectV21, 46, o.nBrowser.GetNetworkObject(o.pp), H(o.nBrowser), OP),
        R(TdNodeBrowserGetSurfaceDataPayloadFromRemoteNodeV21, 46,
          o.nBrowser.GetSurfaceDataPayloadFromRemoteNode(o.pp, o.uu, 7u), H(o.nBrowser), OP, OP, u(7)),
        R(TdNodeBrowserSendSurfaceDataPayloadToRemoteNode, 46,
          o.nBrowser.SendSurfaceDataPayloadToRemoteNode(fake(35), 16u, 2u), H(o.nBrowser), hx(fake(35)), u(16), u(2)),
        R(TdNodeBrowserAttachToNode, 46, o.nBrowser.AttachToNode(o.node, "Velmar", nullptr), H(o.nBrowser), H(o.node),
          S(L"Velmar"), S(L"")),
        R(TdNodeBrowserAttachToNodeAndGetAppset, 46,
          o.nBrowser.AttachToNodeAndGetAppset(o.node, "K9RT", "", tTdString(L"/x.xml")), H(o.nBrowser), H(o.node),
          S(L"K9RT"), S(L""), S(L"/x.xml")),
        R(TdNodeBrowserUnassignAnythingAssignedToThisNodeString, 46,
          o.nBrowser.UnassignAnythingAssignedToThisNode(tTdString(L"n")), H(o.nBrowser), S(L"n")),
        Row{"TdNodeBrowserGetOneContainedSurface", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdSurfaceBrowser* s = nullptr;
                // Takes three out-pointers for a surface browser, with the index as a signed
                // number.
                want = A(H(o.nBrowser), i(1), OP, OP, OP);
                return o.nBrowser.GetOneContainedSurface(1, &s);
            }},
        Row{"TdNodeBrowserGetOneContainedProcessor", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdProcessorBrowser* p = nullptr;
                // Index 2 against 1 in the surface row, so the two expected texts differ.
                want = A(H(o.nBrowser), i(2), OP, OP, OP);
                return o.nBrowser.GetOneContainedProcessor(2, &p);
            }},
        Row{"TdNodeBrowserGetAllContainedSurfaces", 45,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdSurfaceBrowser*> v;
                // One body is enough for the whole list, while asking for a single surface takes
                // three out-pointers.
                want = A(H(o.nBrowser), O);
                return o.nBrowser.GetAllContainedSurfaces(v);
            }},
        Row{"TdNodeBrowserGetAllContainedProcessors", 45,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdProcessorBrowser*> v;
                // Here too one body, although Tandel::GetRegisteredProcessors, which fills the
                // same kind of vector, expects two.
                want = A(H(o.nBrowser), O);
                return o.nBrowser.GetAllContainedProcessors(v);
            }},
        R(TdPrimitiveControlBrowserGetPrimitiveControlTypeV21, 46, o.pcBrowser.GetPrimitiveControlType(o.ii),
          H(o.pcBrowser), OP),
        R(TdPrimitiveControlBrowserAssignToPrimitiveControl, 46, o.pcBrowser.AssignTo(&o.pKnob), H(o.pcBrowser), H(o.pKnob)),
        R(TdProcessorBrowserGetContainedControlCountV21, 46, o.pBrowser.GetContainedControlCount(o.ii), H(o.pBrowser), OP),
        R(TdProcessorBrowserSyncProcessor, 0, o.pBrowser.SyncProcessor(), H(o.pBrowser)),
        R(TdProcessorBrowserAssignToSurface, 46, o.pBrowser.AssignTo(o.surface, 3u), H(o.pBrowser), H(o.surface), u(3)),
        Row{"TdProcessorBrowserGetContainedControlByControlTypeV21", 45,
            [](Objects& o, std::string& want) -> tERR {
                OneTdControlBrowserEntryW e;
                // One entry is filled piece by piece, through seven out-pointers. Its members are
                // not checked, only that the type 6 and the right number of places reach the
                // entry.
                want = A(H(o.pBrowser), i(6), OP, OP, OP, OP, OP, OP, OP);
                return o.pBrowser.GetContainedControlByControlType(6, e);
            }},
        Row{"TdProcessorBrowserGetContainedControlByLayoutNameV21", 45,
            [](Objects& o, std::string& want) -> tERR {
                OneTdControlBrowserEntryW e;
                // Takes the same list of places as the search by type; 7 instead of 6 tells the
                // two searches apart.
                want = A(H(o.pBrowser), i(7), OP, OP, OP, OP, OP, OP, OP);
                return o.pBrowser.GetContainedControlByLayoutName(7, e);
            }},
        Row{"TdProcessorBrowserGetOneContainedControl", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdControlBrowser* c = nullptr;
                // Shaped like TdControlBrowserGetOneContainedControl, with the processor browser's
                // handle in front.
                want = A(H(o.pBrowser), i(8), OP, OP, OP);
                return o.pBrowser.GetOneContainedControl(8, &c);
            }},
        Row{"TdProcessorBrowserGetAllContainedControlsV21", 45,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<OneTdControlBrowserEntryW> v;
                // The same seven pieces as in the two single-entry rows above, now as arrays.
                want = A(H(o.pBrowser), O, O, O, O, O, O, O);
                return o.pBrowser.GetAllContainedControls(v);
            }},
        // Groups, knob maps and managers.
        RV(TdGroupSetClientWrapper, 0, TdGroup::SetClientWrapper(fake(36), fake(37)), hx(fake(36)), hx(fake(37))),
        R(TdGroupAddChannelStripMember, 46, o.group.AddChannelStripMember(o.processor), H(o.group), H(o.processor)),
        R(TdGroupRemoveChannelStripMember, 46, o.group.RemoveChannelStripMember(o.processor), H(o.group), H(o.processor)),
        R(TdGroupAddChannelStripMembers, 46, o.group.AddChannelStripMembers({&o.processor, nullptr}), H(o.group),
          V(std::vector<void*>{o.processor.GetHandle(), nullptr})),
        R(TdGroupClearChannelStripMembers, 0, o.group.ClearChannelStripMembers(), H(o.group)),
        Row{"TdGroupGetChannelStripMembers", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdCommon*> v;
                // Members come back as TdCommon pointers through one body. The group members below
                // are shared pointers and need two.
                want = A(H(o.group), O);
                return o.group.GetChannelStripMembers(v);
            }},
        R(TdGroupAddTdGroupMember, 46, o.group.AddTdGroupMember(TdSharedPtr<TdGroup>()), H(o.group), hx(nullptr)),
        R(TdGroupRemoveTdGroupMember, 46, o.group.RemoveTdGroupMember(TdSharedPtr<TdGroup>()), H(o.group), hx(nullptr)),
        R(TdGroupAddTdGroupMembers, 46, o.group.AddTdGroupMembers(std::vector<TdSharedPtr<TdGroup>>(2)), H(o.group),
          V(std::vector<void*>{nullptr, nullptr})),
        R(TdGroupClearTdGroupMembers, 0, o.group.ClearTdGroupMembers(), H(o.group)),
        Row{"TdGroupGetTdGroupMembers", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdSharedPtr<TdGroup>> v;
                // Shared pointers to groups take two bodies, as the lists of map sets do for a
                // node.
                want = A(H(o.group), O, O);
                return o.group.GetTdGroupMembers(v);
            }},
        R(TdGroupReplaceMembers, 46, o.group.ReplaceMembers({&o.fader}, {}), H(o.group),
          V(std::vector<void*>{o.fader.GetHandle()}), "B:"),
        R(TdGroupClearAllMembers, 0, o.group.ClearAllMembers(), H(o.group)),
        R(TdGroupSetMaster, 46, o.group.SetMaster(o.fader), H(o.group), H(o.fader)),
        Row{"TdGroupGetMaster", 46,
            [](Objects& o, std::string& want) -> tERR {
                // The master may be any kind of control or processor, so it is returned as a
                // TdCommon*.
                TdCommon* m = nullptr;
                want = A(H(o.group), OP);
                return o.group.GetMaster(&m);
            }},
        R(TdGroupGetHasMaster, 0, o.group.GetHasMaster(o.bb), H(o.group), OP),
        R(TdGroupRemoveMaster, 0, o.group.RemoveMaster(), H(o.group)),
        R(TdGroupSetActive, 0, o.group.SetActive(true), H(o.group), b(true)),
        R(TdGroupGetActive, 0, o.group.GetActive(o.bb), H(o.group), OP),
        R(TdGroupIsDead, 0, o.group.IsDead(o.bb), H(o.group), OP),
        R(TdGroupSetGroupName, 46, o.group.SetGroupName(tTdString(L"Drums")), H(o.group), S(L"Drums")),
        R(TdGroupGetGroupName, 46, o.group.GetGroupName(o.ss), H(o.group), O),
        R(TdGroupSetSimplePersistenceID, 46, o.group.SetSimplePersistenceID(tTdString(L"g1")), H(o.group), S(L"g1")),
        R(TdGroupGetSimplePersistenceID, 46, o.group.GetSimplePersistenceID(o.ss), H(o.group), O),
        RV(TdKnobMapSetClientWrapper, 0, TdKnobMap::SetClientWrapper(fake(38), nullptr), hx(fake(38)), hx(nullptr)),
        ownedDestructorRow<TdKnobMap>("TdKnobMapDestructor"),
        R(TdKnobMapGetFormFactorID, 46, o.knobMap.GetFormFactorID(o.ii), H(o.knobMap), OP),
        R(TdKnobMapGetFormFactorLayoutHints, 46, o.knobMap.GetFormFactorLayoutHints(o.uu), H(o.knobMap), OP),
        R(TdKnobMapSetFormFactorLayoutHints, 46, o.knobMap.SetFormFactorLayoutHints(5u), H(o.knobMap), u(5)),
        R(TdKnobMapGetFormFactorDimensions, 46, o.knobMap.GetFormFactorDimensions(o.uu, o.uu), H(o.knobMap), OP, OP),
        R(TdKnobMapSetFormFactorDimensions, 46, o.knobMap.SetFormFactorDimensions(8u, 2u), H(o.knobMap), u(8), u(2)),
        R(TdKnobMapGetFormFactorShapeType, 46, o.knobMap.GetFormFactorShapeType(o.ii), H(o.knobMap), OP),
        R(TdKnobMapSetFormFactorShapeType, 46, o.knobMap.SetFormFactorShapeType(1), H(o.knobMap), i(1)),
        Row{"TdKnobMapCreateEntry", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdSharedPtr<TdKnobMapEntry> e;
                // A shared pointer takes two out-pointers here, as it does when a node creates a
                // map set. Position 3 is signed.
                want = A(H(o.knobMap), i(3), OP, OP);
                return o.knobMap.CreateEntry(3, e);
            }},
        Row{"TdKnobMapGetEntry", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdSharedPtr<TdKnobMapEntry> e;
                // The flag comes after the out-pointers, in the same place as in the method:
                // position, result, flag.
                want = A(H(o.knobMap), i(4), OP, OP, b(true));
                return o.knobMap.GetEntry(4, e, true);
            }},
        Row{"TdKnobMapGetEntries", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdSharedPtr<TdKnobMapEntry>> v;
                // Two bodies for the list, where a single entry takes two out-pointers.
                want = A(H(o.knobMap), O, O);
                return o.knobMap.GetEntries(v);
            }},
        R(TdKnobMapDestroyEntryPtr, 46, o.knobMap.DestroyEntry(TdSharedPtr<TdKnobMapEntry>()), H(o.knobMap), hx(nullptr)),
        R(TdKnobMapDestroyEntryPos, 46, o.knobMap.DestroyEntry(6), H(o.knobMap), i(6)),
        RV(TdKnobMapEntrySetClientWrapper, 0, TdKnobMapEntry::SetClientWrapper(fake(39), nullptr), hx(fake(39)),
           hx(nullptr)),
        ownedDestructorRow<TdKnobMapEntry>("TdKnobMapEntryDestructor"),
        R(TdKnobMapEntryGetPosition, 46, o.mapEntry.GetPosition(o.ii), H(o.mapEntry), OP),
        R(TdKnobMapEntrySetColor, 46, o.mapEntry.SetColor(0x00FF00u), H(o.mapEntry), u(0x00FF00)),
        R(TdKnobMapEntryGetColor, 46, o.mapEntry.GetColor(o.uu), H(o.mapEntry), OP),
        R(TdKnobMapEntrySetKnob, 46, o.mapEntry.SetKnob(tTdString(L"k")), H(o.mapEntry), S(L"k")),
        R(TdKnobMapEntryGetKnob, 46, o.mapEntry.GetKnob(o.ss), H(o.mapEntry), O),
        R(TdKnobMapEntrySetKnobTopSwitch, 46, o.mapEntry.SetKnobTopSwitch(tTdString(L"t")), H(o.mapEntry), S(L"t")),
        R(TdKnobMapEntryGetKnobTopSwitch, 46, o.mapEntry.GetKnobTopSwitch(o.ss), H(o.mapEntry), O),
        R(TdKnobMapEntrySetUpperSwitch, 46, o.mapEntry.SetUpperSwitch(tTdString(L"u")), H(o.mapEntry), S(L"u")),
        R(TdKnobMapEntryGetUpperSwitch, 46, o.mapEntry.GetUpperSwitch(o.ss), H(o.mapEntry), O),
        R(TdKnobMapEntrySetLowerSwitch, 46, o.mapEntry.SetLowerSwitch(tTdString(L"l")), H(o.mapEntry), S(L"l")),
        R(TdKnobMapEntryGetLowerSwitch, 46, o.mapEntry.GetLowerSwitch(o.ss), H(o.mapEntry), O),
        RV(TdKnobMapSetSetClientWrapper, 0, TdKnobMapSet::SetClientWrapper(fake(41), fake(42)), hx(fake(41)), hx(fake(42))),
        ownedDestructorRow<TdKnobMapSet>("TdKnobMapSetDestructor"),
        R(TdKnobMapSetSetUserVisibleName, 46, o.mapSet.SetUserVisibleName(tTdString(L"Set")), H(o.mapSet), S(L"Set")),
        R(TdKnobMapSetGetUserVisibleName, 46, o.mapSet.GetUserVisibleName(o.ss), H(o.mapSet), O),
        Row{"TdKnobMapSetCreateKnobMap", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdSharedPtr<TdKnobMap> m;
                // The argument 2 is signed, and the new map is returned through two out-pointers
                // like the other shared results.
                want = A(H(o.mapSet), i(2), OP, OP);
                return o.mapSet.CreateKnobMap(2, m);
            }},
        Row{"TdKnobMapSetGetKnobMaps", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdSharedPtr<TdKnobMap>> v;
                // No filter: the set's handle and two bodies.
                want = A(H(o.mapSet), O, O);
                return o.mapSet.GetKnobMaps(v);
            }},
        R(TdKnobMapSetDestroyKnobMapPtr, 46, o.mapSet.DestroyKnobMap(TdSharedPtr<TdKnobMap>()), H(o.mapSet), hx(nullptr)),
        RV(TdRelationshipManagerSetClientWrapper, 0, TdRelationshipManager::SetClientWrapper(fake(43), nullptr),
           hx(fake(43)), hx(nullptr)),
        Row{"TdRelationshipManagerCreateGroup", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdSharedPtr<TdGroup> g;
                // The name goes in with its terminator, then the two places for the shared
                // pointer.
                want = A(H(o.manager), S(L"Drums"), OP, OP);
                return o.manager.CreateGroup(tTdString(L"Drums"), g);
            }},
        Row{"TdRelationshipManagerGetGroupByName", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdSharedPtr<TdGroup> g;
                // Uses the same name as the create row but does not depend on it, since only the
                // arguments and the status are compared.
                want = A(H(o.manager), S(L"Drums"), OP, OP);
                return o.manager.GetGroupByName(tTdString(L"Drums"), g);
            }},
        Row{"TdRelationshipManagerGetGroupByPersistenceID", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdSharedPtr<TdGroup> g;
                // "g1" instead of "Drums", so a lookup by id that was sent a group's name would
                // not match.
                want = A(H(o.manager), S(L"g1"), OP, OP);
                return o.manager.GetGroupByPersistenceID(tTdString(L"g1"), g);
            }},
        Row{"TdRelationshipManagerGetAllGroups", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdSharedPtr<TdGroup>> v;
                // Two bodies, as for the members of a group.
                want = A(H(o.manager), O, O);
                return o.manager.GetAllGroups(v);
            }},
        Row{"TdRelationshipManagerGetContainingGroups", 46,
            [](Objects& o, std::string& want) -> tERR {
                std::vector<TdSharedPtr<TdGroup>> v;
                // One body, although the row above fills the same type of vector through two. The
                // control asked about stands right after the manager's handle.
                want = A(H(o.manager), H(o.fader), O);
                return o.manager.GetContainingGroups(o.fader, v);
            }},
        Row{"TdRelationshipManagerGetMastersChildGroup", 46,
            [](Objects& o, std::string& want) -> tERR {
                TdSharedPtr<TdGroup> g;
                // Shaped like the lookup by name, but the key is a control's handle and not a
                // string.
                want = A(H(o.manager), H(o.fader), OP, OP);
                return o.manager.GetMastersChildGroup(o.fader, g);
            }},
        R(TdRelationshipManagerIsMaster, 0, o.manager.IsMaster(o.fader, o.bb), H(o.manager), H(o.fader), OP),
        R(TdRelationshipManagerDestroyGroup, 46, o.manager.DestroyGroup(TdSharedPtr<TdGroup>()), H(o.manager), hx(nullptr)),
        R(TdRelationshipManagerDestroyAllGroups, 46, o.manager.DestroyAllGroups(), H(o.manager)),
        R(TdRelationshipManagerRequestToPushGroupsToSurface, 46, o.manager.RequestToPushGroupsToSurface(), H(o.manager)),
        Row{"TdTableManagerConstructor", 0,
            [](Objects&, std::string& want) -> tERR {
                // Needed so that the next line makes a new object. If an instance were left from
                // an earlier row, GetInstance() could return it without running the constructor,
                // and the entry would not be reached.
                TdTableManager::Destroy();
                // Leaves an instance behind when the row ends; the TdTableManagerDestroy row comes
                // next and takes it down.
                TdTableManager* t = TdTableManager::GetInstance();
                // As in constructorRow, the entry is expected to get the C++ object's address and
                // not a library handle, so hx is used on the instance itself.
                want = hx(t);
                // There is no status to report, so this matches the 0 in the absent column in
                // either case.
                return 0;
            }},
        RV(TdTableManagerDestroy, 0, TdTableManager::Destroy()),
        R(TdTableManagerGetTableCountV21, 46, TdTableManager::GetInstance()->GetTableCount(o.ul),
          hx(TdTableManager::LibraryHandle()), OP),
        Row{"TdTableManagerGetTableByIndexV21", 46,
            [](Objects&, std::string& want) -> tERR {
                TdPrimitiveTable* t = nullptr;
                // Only the low 32 bits are expected to arrive: 0x100000002 is 4294967298, and
                // taking away 4294967296 leaves 2. The constant needs a 64-bit unsigned long.
                // GetInstance() is used without a null check, so it has to return an object even
                // when the library is absent.
                const tERR r = TdTableManager::GetInstance()->GetTableByIndex(0x100000002ul, t);
                // LibraryHandle() is asked after the call, because GetInstance() in the line above
                // may have just created the manager. It returns a plain pointer, so hx is used
                // rather than H.
                want = A(hx(TdTableManager::LibraryHandle()), u(2), OP);
                return r;
            }},
        Row{"TdTableManagerGetTableByTUID", 46,
            [](Objects&, std::string& want) -> tERR {
                TdPrimitiveTable* t = nullptr;
                // Written without an R row because the table needs a local pointer. The status
                // waits in r until the handle has been read.
                const tERR r = TdTableManager::GetInstance()->GetTableByTUID(tTdString(L"tuid"), t);
                // The string is sent as terminated UTF-32 like other names, followed by one
                // out-pointer for the table.
                want = A(hx(TdTableManager::LibraryHandle()), S(L"tuid"), OP);
                return r;
            }},
        Row{"TdTableManagerGetTableByName", 46,
            [](Objects&, std::string& want) -> tERR {
                TdPrimitiveTable* t = nullptr;
                // "gain" is also the name used by the add and remove rows, but no table has to
                // exist under it: finding one is not what is compared.
                const tERR r = TdTableManager::GetInstance()->GetTableByName(tTdString(L"gain"), t);
                // The same shape as the lookup by TUID; the different string and the entry name
                // keep the two apart.
                want = A(hx(TdTableManager::LibraryHandle()), S(L"gain"), OP);
                return r;
            }},
        R(TdTableManagerAddTable, 46, TdTableManager::GetInstance()->AddTable(tTdString(L"gain"), o.table),
          hx(TdTableManager::LibraryHandle()), S(L"gain"), H(o.table)),
        R(TdTableManagerRemoveTable, 46, TdTableManager::GetInstance()->RemoveTable(tTdString(L"gain")),
          hx(TdTableManager::LibraryHandle()), S(L"gain")),
        R(TdTableManagerRemoveAllTables, 46, TdTableManager::GetInstance()->RemoveAllTables(),
          hx(TdTableManager::LibraryHandle())),
    };
}

#undef R
#undef RV
#undef SINGLE_CONTROL_ROWS
#undef ARRAY_CONTROL_ROWS
#undef PRIMITIVE_KIND_ROWS

}  // namespace surfacetest
