// The system model: owns the object store of the model and keeps the model tree in step with the
// framework's audio-object tree (the cold build and every warm start), then derives the channel
// lists, card-system relations and mixers the views need.
#pragma once

#include "App/Model/OVAudioDeviceModel.h"
#include "App/Model/OVAudioObjectTree.h"
#include "platform/objstore/Context.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class OVAudioSystemModel : public OVAudioObjectTree {
public:
    // Builds the whole model (init). Main thread.
    OVAudioSystemModel();
    ~OVAudioSystemModel() override;

    // The warm start: walk the tree again, then derive lists and mixers. A reset asked for while a
    // walk runs (a notice handled inside it) runs once the walk is done.
    void reset();
    void rescanTree();
    void initSystemContext();
    void adjustTree();
    void adjustSoftwareInputAndOutputChannels();
    void adjustSIOBoardTree();
    void initMixers();
    void updateSorvith64Names();
    // Saves the store; the store file's path (empty without a context).
    std::string save();
    [[nodiscard]] bool restore(const std::string& data);
    std::vector<std::shared_ptr<OVAudioDeviceModel>> allDevices();
    // True when the system object's children and the audio layer's device list are what the last
    // walk saw: a notice of either list that comes after the walk read it changes nothing.
    bool walkIsCurrent();
    void printTree();

    static std::shared_ptr<OVAudioDeviceModel> deviceForObjectID(UInt64 objectID);
    static std::shared_ptr<OVAudioDeviceModel> deviceForObjectID(UInt64 objectID,
                                                                 const std::shared_ptr<OVAudioDeviceModel>& start);
    // The model object of the system object, from the last walk.
    static std::shared_ptr<OVAudioManagedObject> systemObject();

    // A fresh store file in the caches folder; older store files there are removed. Empty on failure,
    // with `problem` (may be null) naming the folder and what is wrong with it.
    static std::string generateDataStoreFile(std::string* problem = nullptr);

protected:
    void initNewObject(const std::shared_ptr<OVAudioManagedObject>& object, UInt64 objectID) override;

private:
    void findSorv64Cards(const std::shared_ptr<OVAudioManagedObject>& node, int* lastCardIndex);
    void printNode(const std::shared_ptr<OVAudioManagedObject>& node, int level);

    bool m_walking = false;
    bool m_resetPending = false;
    std::optional<std::vector<AudioObjectID>> m_walkedLayerDevices;   // read before the last walk
};
