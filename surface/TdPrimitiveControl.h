// Primitive wrappers: the smallest addressable element of a surface control (a value table with a
// current position) and its twelve kinds, each forwarding to the library.
#pragma once

#include "surface/TdCommon.h"

#include <string>
#include <vector>

namespace NTandel {

// Declares the client-side wrappers for the primitives of a surface control: a common base that
// loads a value table, queries it and moves the current position in it, and derived kinds that add
// what is special to them. Calls mostly return a tERR status and deliver their results through
// reference or pointer arguments, while a few yes/no and id queries return the answer directly.
// The processor's callbacks hand primitives out as base pointers, so code that receives one uses
// GetType to learn the kind. Wrappers either make a library object or mirror an existing handle,
// and the inherited calls look the same in both cases.
class TdControl;
class TdPrimitiveControlBrowser;

// Doubles as a size: GetBitmapPointSize and GetBitmapBackgroundSize fill one with dimensions,
// while GetPoint and DrawPoint treat it as a position.
struct tPoint {
    float x = 0;
    float y = 0;
};

// Library objects passed by their handles.
class TdPrimitiveTable : public TdRefCountedObj {
public:
    using TdRefCountedObj::TdRefCountedObj;
};
// Adds no members, but being a separate type from TdPrimitiveTable lets the compiler reject a
// bitmap table passed to SetAlternateTable, or a value table passed to SetBitmapTable.
class TdBitmapTable : public TdRefCountedObj {
public:
    using TdRefCountedObj::TdRefCountedObj;
};

// Owns its library object when it made it (default constructor of a kind), mirrors one otherwise;
// only an owner destroys the library object. Any thread; no lock.
class TdPrimitiveControl : public TdCommon {
public:
    TdPrimitiveControl() = default;
    explicit TdPrimitiveControl(void* handle) : TdCommon(handle) {}
    // Virtual through the base, so deleting a wrapper by a TdPrimitiveControl pointer still runs
    // the destructor of its kind.
    ~TdPrimitiveControl() override = default;

    // The size is an unsigned short, as the indexes are, so a table can be asked for at most 65535
    // entries. A larger int is cut down before the call: 65536 arrives as 0 and 65537 as 1.
    virtual tERR Initialize(tTYP type, unsigned short size);
    virtual bool IsInitializedByProcessorModeler() const;  // false when the entry is missing
    // Pure, so the base can't be instantiated; each kind supplies it through
    // TD_PRIMITIVE_KIND_LIFE. It must be called before casting a base pointer down to a kind.
    virtual tERR GetType(tPRM& type) const = 0;
    // Only this text form of LoadValueAt is virtual. A subclass that overrides it hides the
    // numeric and three-text overloads below unless it also has a using-declaration for the name.
    virtual tERR LoadValueAt(unsigned short index, const tTdString& text);
    // Mind the argument order: the Change calls take the index last, whereas LoadValueAt takes it
    // first.
    virtual tERR ChangeText(const tTdString& text, unsigned short index);
    virtual tERR ChangeText(const tTdString& text4, const tTdString& text8, const tTdString& textLong,
                            unsigned short index);
    // The argument type alone picks the overload: 1 goes to the int form and 1.0f to the float
    // form. An unsuffixed 1.0 is a double that converts equally well to both, so the call is
    // ambiguous and doesn't compile.
    virtual tERR GetIndexForValue(int value, unsigned short& index) const;
    virtual tERR GetIndexForValue(float value, unsigned short& index) const;
    virtual tERR GetIndexForValue(const std::wstring& value, unsigned short& index) const;

    // Value table set-up.
    tERR LoadValueTable(const std::vector<float>& values, int mode);
    tERR LoadValueTable(const std::vector<int>& values);
    tERR LoadValueTableInterpolated(float from, float to, int mode);
    // Floats passed without a mode argument land here and lose their fractions: (0.5f, 1.5f)
    // becomes the range 0 to 1. The mode is what selects the float form, and the same holds for
    // the two-argument LoadValueAt.
    tERR LoadValueTableInterpolated(int from, int to);
    tERR LoadValueAt(unsigned short index, float value, int mode);
    tERR LoadValueAt(unsigned short index, int value);
    tERR LoadValueAt(unsigned short index, const tTdString& text4, const tTdString& text8, const tTdString& textLong);
    // Table queries.
    tERR GetValueTableSize(unsigned short& size);
    tERR GetVirtualValueTableSize(unsigned short& size);
    tERR GetValueType(tTYP& type);
    tERR GetValueAt(unsigned short index, float& value);
    tERR GetValueAt(unsigned short index, int& value);
    tERR GetValueAt(unsigned short index, tTdString& text, tSTRLEN length);
    // Current position.
    tERR GetCurrentIndex(unsigned short& index);
    tERR SetCurrentIndex(unsigned short index, unsigned int timeStamp);
    // The delta is signed but only 16 bits wide, so one call moves by at most 32767 up or 32768
    // down, although an index itself can reach 65535.
    tERR AdjustCurrentIndexByDelta(short delta);
    tERR GetCurrentValue(float& value);
    tERR GetCurrentValue(int& value);
    tERR GetCurrentValue(tTdString& text, tSTRLEN length);
    tERR SetCurrentValue(float value);
    tERR SetCurrentValue(int value);
    tERR AdjustCurrentValueByDelta(float delta);
    tERR AdjustCurrentValueByDelta(int delta);
    // Requests to the owner.
    tERR RequestToChangeIndex(unsigned short index);
    tERR RequestToChangeIndexTimeStamp(unsigned short index, unsigned int timeStamp);
    tERR RequestToAdjustCurrentIndexByDelta(short delta);
    // Having the type in the name avoids the overload ambiguity of SetCurrentValue: a plain 0.5
    // compiles here and converts to float.
    tERR RequestToChangeFloatValue(float value);
    tERR RequestToChangeIntValue(int value);
    tERR RequestToChangeStringValues(const tTdString& text4, const tTdString& text8, const tTdString& textLong);
    // Algorithmic tables (the getters answer false or 0, the setters 0, when the entry is missing).
    bool IsAlgorithmic();
    int GetAlgorithmId();
    tERR SetAlgorithmId(int id);
    bool IsValueIsCalculatedByTable();
    tERR SetValueIsCalculatedByTable(bool calculated);
    tERR ChangeAlgorithmicValueAt(float value, unsigned short index);
    tERR ChangeAlgorithmicValueAt(int value, unsigned short index);
    tERR ChangeAlgorithmicTextAt(const tTdString& text, unsigned short index);
    tERR ChangeAlgorithmicTextAt(const tTdString& text4, const tTdString& text8, const tTdString& textLong,
                                 unsigned short index);
    // Alternate table.
    tERR SetAlternateTable(TdPrimitiveTable& table);
    // The way back from SetAlternateTable, which takes its table by reference and so can't be
    // given null to mean "none".
    tERR DetachFromAlternateTable();
    bool IsUsingAlternateTable();
    // Update control.
    tERR Freeze();
    tERR Thaw();
    tERR Refresh();
    tERR Reset();
    tERR DisableStateChangeCallbacks(bool disable);
    tERR MakeConfirmationCallback(bool make);
    tERR GetMakeConfirmationCallbackStatus(bool& make);
    // Identity and links.
    tERR GetId(unsigned int& id);
    tERR GetParent(TdControl*& parent);
    tERR GetParentMemberControlId(unsigned int& id);
    tERR GetTdPrimitiveControlBrowser(TdPrimitiveControlBrowser** browser);
    tERR AssignTo(const TdPrimitiveControlBrowser& browser);
    tERR AssignTo(const TdPrimitiveControl& primitive);
    tERR AssignTo(const tTdString& name);
    tERR GetPersistenceIDForAssignedControl(tTdString& id);
    tERR SetUserVisibleName(const tTdString& name);
    tERR SetSimpleFriendlyName(const tTdString& name);
    tERR SetPersistenceID(const tTdString& id);
    tERR TdPrimitiveControlCommand(unsigned command, unsigned a, unsigned b, unsigned& result, void* data1,
                                   void* data2);
    // Tells the library which client object mirrors `handle`.
    static void SetClientWrapper(void* handle, void* wrapper);
};

// The kinds: a default constructor makes the library object (owns it), the handle constructor
// mirrors one.
#define TD_PRIMITIVE_KIND_LIFE(K) \
    K(); \
    explicit K(void* handle); \
    ~K() override; \
    tERR GetType(tPRM& type) const override;

class TdPrimitiveAutomationStatus : public TdPrimitiveControl {
public:
    // Expands to both constructors, the destructor and the GetType override. It must stand in the
    // public section, and works only inside this header because the macro is undefined at the end.
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveAutomationStatus)
    tERR GetAutomationMode(tAUT& mode);
    tERR SetAutomationMode(tAUT mode);
};

class TdPrimitiveBitmapDisplay : public TdPrimitiveControl {
public:
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveBitmapDisplay)
    tERR SetBitmapTable(TdBitmapTable* table);
};

class TdPrimitiveGraph : public TdPrimitiveControl {
public:
    struct tCallbackEventDataGraphEvent {
        uint32_t first = 0, second = 0, third = 0;
    };
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveGraph)
    bool GetGraphIsCleared();  // false when the entry is missing
    // Like GetGraphIsCleared, this returns a bare bool without a status, so a caller can't tell a
    // real "no" from a call that failed to reach the library.
    bool GetPointIsCleared();
    tERR GetPointColor(unsigned int& color);
    tERR SetPointColor(unsigned int color);
    tERR GetPointStyle(tPointStyle& style);
    tERR SetPointStyle(tPointStyle style);
    tERR GetCurveColor(unsigned int& color);
    tERR SetCurveColor(unsigned int color);
    tERR GetCurveStyle(tCurveStyle& style);
    tERR SetCurveStyle(tCurveStyle style);
    tERR GetPoint(tPoint& point);
    tERR DrawPoint(tPoint point);
    tERR ClearPoint();
    tERR ClearCurve();
    // On status 0 the points are replaced; otherwise left as they were.
    tERR GetCurve(std::vector<tPoint>& points);
    // Takes a non-const reference, so a temporary or const vector won't compile; callers need a
    // named, modifiable one.
    tERR DrawCurve(std::vector<tPoint>& points);
    tERR GetBitmapPointSize(tPoint& size);
    tERR LoadBitmapPoint(TdBitmapTable* table);
    tERR GetBitmapBackgroundSize(tPoint& size);
    tERR LoadBitmapBackground(TdBitmapTable* table);
};

class TdPrimitiveJoystick : public TdPrimitiveControl {
public:
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveJoystick)
    using TdPrimitiveControl::Initialize;
    tERR GetValueTableDimensions(unsigned short& columns, unsigned short& rows);
    // Declaring this three-argument form would hide the inherited Initialize(type, size); the
    // using-declaration above keeps both callable. Columns come before rows, in the same order as
    // in GetValueTableDimensions.
    virtual tERR Initialize(tTYP type, unsigned short columns, unsigned short rows);
};

class TdPrimitiveKnob : public TdPrimitiveControl {
public:
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveKnob)
    tERR GetPositionRingIndex(unsigned int& index);
    tERR SetPositionRingIndex(unsigned int index);
    tERR GetPositionRingOverride(bool& on);
    tERR SetPositionRingOverride(bool on);
    tERR GetPositionRingMode(tRING& mode);
    tERR SetPositionRingMode(tRING mode);
    tERR GetNumberOfRotations(unsigned int& rotations);
    tERR SetNumberOfRotations(unsigned int rotations);
};

// Adds no calls of its own, as with the slider and text display. The type still matters, because
// it decides which library object the default constructor makes and what GetType reports.
class TdPrimitiveLed : public TdPrimitiveControl {
public:
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveLed)
};

class TdPrimitiveMeter : public TdPrimitiveControl {
public:
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveMeter)
    tERR GetMeterPositionMode(tMETER& mode);
    tERR SetMeterPositionMode(tMETER mode);
    tERR GetRole(tMTR& role);
    tERR SetRole(tMTR role);
    tERR GetMeterType(tMETERTYPE& type);
    tERR SetMeterType(tMETERTYPE type);
};

class TdPrimitiveSlider : public TdPrimitiveControl {
public:
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveSlider)
};

class TdPrimitiveSwitch : public TdPrimitiveControl {
public:
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveSwitch)
    tERR GetSwitchMode(tSWITCH& mode);
    tERR SetSwitchMode(tSWITCH mode);
};

class TdPrimitiveTextDisplay : public TdPrimitiveControl {
public:
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveTextDisplay)
};

class TdPrimitiveTrackball : public TdPrimitiveControl {
public:
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveTrackball)
    tERR TrackballMoved(int dx, int dy, float speed);
    tERR GetNumTicksPerRevolution(unsigned int& ticks);
    tERR SetNumTicksPerRevolution(unsigned int ticks);
};

// Movement is one signed tick count, where the trackball takes separate dx and dy. Ticks per
// revolution can be read and set, but ticks per coarse tick can only be read through this class.
class TdPrimitiveWheel : public TdPrimitiveControl {
public:
    TD_PRIMITIVE_KIND_LIFE(TdPrimitiveWheel)
    tERR SetSurfaceWheelDetails(unsigned int a, unsigned int b);
    tERR GetCoarseTicksMoved(int& ticks);
    tERR GetNumTicksPerCoarseTick(unsigned int& ticks);
    tERR GetUseSurfaceUpdateBatching(bool& on);
    tERR SetUseSurfaceUpdateBatching(bool on);
    tERR WheelMoved(int ticks, float speed);
    tERR GetNumTicksPerRevolution(unsigned int& ticks);
    tERR SetNumTicksPerRevolution(unsigned int ticks);
};

#undef TD_PRIMITIVE_KIND_LIFE

}  // namespace NTandel
