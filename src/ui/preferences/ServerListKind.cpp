/*
 * Builds the two tables of values that turn the shared server list code into a relay list or a
 * discovery list. Each accessor fills its table on the first call and returns the same const
 * object from then on, so panels and dialogs can keep the reference. Help texts and warnings are
 * stored as functions and fetched when needed, while titles and captions are fixed strings.
 */
#include "ui/preferences/ServerListKind.h"

#include "common/LocalizedConstants.h"
#include "common/Validators.h"

namespace tavrin {

namespace {
// Shared by both hints and built during static initialisation, so neither accessor should be
// called from another file's static initialiser.
const QString kPlaceholderID = QStringLiteral("XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX-XXXXXXX");
} // namespace

const ServerListKind& ServerListKind::Relay()
{
    // The lambda runs once, which lets the fields be assigned by name while the finished table
    // stays const.
    static const ServerListKind kind = [] {
        ServerListKind k;
        // The height follows from the list: it starts at 108 and the panel makes it 78 high, so it
        // ends at 186 and leaves 20 below.
        k.panelSize = QSize(560, 206);
        k.groupBoxName = QStringLiteral("RelayServersGroupBox");
        k.groupCaption = QStringLiteral("Relay Servers");
        k.listName = QStringLiteral("RelayServersListbox");
        k.firstHeading = QStringLiteral("Relay ");
        // Leaves room above the button for the relay panel's check box and separator, which end at
        // y 60.
        k.addTop = 76;
        k.listTop = 108;
        k.addHelp = &kAddRelayServerHelpLS;
        k.deleteHelp = &kDeleteRelayServerHelpLS;
        // Called without a null check by the address dialogs, so each kind must set it.
        k.verify = &VerifyRelayAddress;
        k.addressRequired = &kValidRelayAddressRequiredLS;
        // Shown as the field's placeholder, so it is not part of the text that verify receives.
        k.hint = QStringLiteral("relay://relay.tavrin.app:21027/?id=") + kPlaceholderID;
        k.addTitle = QStringLiteral("Add Relay Server");
        k.addLabelName = QStringLiteral("AddRelayLabel");
        k.addFieldName = QStringLiteral("AddRelayTextField");
        k.addBarName = QStringLiteral("AddRelayButton");
        k.editTitle = QStringLiteral("Edit Relay Server");
        k.editLabelName = QStringLiteral("EditRelayLabel");
        k.editFieldName = QStringLiteral("EditRelayTextField");
        k.editBarName = QStringLiteral("EditRelayButton");
        k.deleteTitle = QStringLiteral("Delete Relay Server");
        return k;
    }();
    return kind;
}

const ServerListKind& ServerListKind::Discovery()
{
    static const ServerListKind kind = [] {
        ServerListKind k;
        // Both offsets and the height are 40 less than for relays, as this kind reserves no space
        // for a check box row: the list runs from 68 to 146, again with 20 below.
        k.panelSize = QSize(560, 166);
        k.groupBoxName = QStringLiteral("DiscoveryServersGroupBox");
        k.groupCaption = QStringLiteral("Discovery Servers");
        k.listName = QStringLiteral("DiscoveryServersListbox");
        k.firstHeading = QStringLiteral("Discovery");
        k.addTop = 36;
        k.listTop = 68;
        k.addHelp = &kAddDiscoveryServerHelpLS;
        k.deleteHelp = &kDeleteDiscoveryServerHelpLS;
        k.verify = &VerifyDiscoveryAddress;
        k.addressRequired = &kValidDiscoveryAddressRequiredLS;
        k.hint = QStringLiteral("https://discovery.tavrin.app:443/?id=") + kPlaceholderID;
        k.addTitle = QStringLiteral("Add Discovery Server");
        k.addLabelName = QStringLiteral("AddDiscoveryLabel");
        k.addFieldName = QStringLiteral("AddDiscoveryTextField");
        k.addBarName = QStringLiteral("AddButton");
        k.editTitle = QStringLiteral("Edit Discovery Server");
        k.editLabelName = QStringLiteral("EditDiscoveryLabel");
        k.editFieldName = QStringLiteral("EditDiscoveryTextField");
        k.editBarName = QStringLiteral("EditDiscoveryButton");
        k.deleteTitle = QStringLiteral("Delete Discovery Server");
        return k;
    }();
    return kind;
}

} // namespace tavrin
