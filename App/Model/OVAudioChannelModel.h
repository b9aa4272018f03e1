// The model of one channel: its settings synchronised with the hardware, option lists with names,
// gain and trim bounds, the routing source split in two, and the latest meter values.
#pragma once

#include "App/Model/OVAudioManagedObject.h"

#include <cstdint>
#include <string>

// Keeps what the program knows about one channel: its IDs and direction, the options it can take,
// its routing and its last meter reading. The device model's meter reads push values in through
// setPeakValue() and setOver(), and readers fetch them afterwards from the same fields. The option
// families share the private helpers optionsFor, selectedOption and chooseOption, which are told
// the family by its key.
class OVAudioStreamModel;

class OVAudioChannelModel : public OVAudioManagedObject {
    KV_CLASS(OVAudioChannelModel, OVAudioManagedObject)
public:
    void initWithID(UInt64 objectID, UInt32 element, bool isInput);

    UInt64 channelID() const { return m_channelID; }
    UInt64 channelNumber() const { return m_channelNumber; }
    bool isInput() const { return m_isInput; }
    // The device model's meter read calls this on each channel to find which streams to read, and
    // passes over a channel that answers null.
    std::shared_ptr<OVAudioStreamModel> stream() const;

    // Option families.
    zarn::kit::Value refLevelOptions();
    zarn::kit::Value refLevelOption();
    void setRefLevelOption(const zarn::kit::Value& option);
    zarn::kit::Value digitalRefLevelOptions();
    zarn::kit::Value digitalRefLevelOption();
    void setDigitalRefLevelOption(const zarn::kit::Value& option);
    zarn::kit::Value groupOptions();
    zarn::kit::Value groupOption();
    void setGroupOption(const zarn::kit::Value& option);
    zarn::kit::Value insertOptions();
    zarn::kit::Value insertOption();
    void setInsertOption(const zarn::kit::Value& option);
    zarn::kit::Value softLimitOptions();
    zarn::kit::Value softLimitOption();
    void setSoftLimitOption(const zarn::kit::Value& option);

    zarn::kit::Value refLevelOptionIDs();
    zarn::kit::Value refLevelOptionNames();
    zarn::kit::Value insertOptionsEnables();
    zarn::kit::Value gainMinimum();
    zarn::kit::Value gainMaximum();
    zarn::kit::Value trimMinimum();
    zarn::kit::Value trimMaximum();
    zarn::kit::Value trackingPhantomPower();
    zarn::kit::Value trackingDigitalRefLevel();

    // Routing.
    void routeToChannelWithID(UInt64 objectID, UInt64 element);
    void setRoutingNeedsHWUpdate(bool flag) { m_routingNeedsHWUpdate = flag; }
    bool routingNeedsHWUpdate() const { return m_routingNeedsHWUpdate; }
    UInt64 routingObjectID();
    UInt64 routingElement();

    // Meters: the device model's reads store here.
    void setPeakValue(float value) { m_peakValue = value; }
    // Holds the value of the last meter block that covered this channel, and 0 before the first
    // one.
    float peakValue() const { return m_peakValue; }
    // Latched: a YES stays until isOver() has been read once.
    void setOver(bool value);
    bool isOver();
    // Looks at the flag without consuming it: being const, it cannot clear the latch that isOver()
    // works on.
    bool over() const { return m_over; }

    std::string channelCategoryName() const { return m_channelCategoryName; }
    void setChannelCategoryName(const std::string& s) { m_channelCategoryName = s; }

protected:
    bool listensOnOwnAddress() const override { return true; }

private:
    zarn::kit::Value optionsFor(const char* idsKey, UInt32 nameSelector, zarn::kit::Value* cache);
    zarn::kit::Value selectedOption(const zarn::kit::Value& options, const char* idKey);
    void chooseOption(const zarn::kit::Value& option, const char* idKey, std::string* nameStore);
    void refreshRouting(UInt32 scope);
    double rangeHalf(const char* key, int half);

    UInt64 m_channelID = 0;
    UInt64 m_channelNumber = 0;
    bool m_isInput = false;
    // Starts true, so a new channel reports its routing as still to be written until
    // setRoutingNeedsHWUpdate(false) is called.
    bool m_routingNeedsHWUpdate = true;
    float m_peakValue = 0;
    bool m_over = false;
    bool m_overPending = false;
    std::string m_channelCategoryName;
    std::string m_refLevelOptionName, m_digitalRefLevelOptionName, m_groupOptionName, m_insertOptionName,
        m_softLimitOptionName;
    // Just these two families have a member to keep their list in; the reference level, group and
    // insert lists have none here.
    zarn::kit::Value m_digitalRefLevelOptionsCache, m_softLimitOptionsCache;
};
