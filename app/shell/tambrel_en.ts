<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<!-- The English texts that count (one form for 1, another for every other
     number) and the core's texts the user may see, as sentences. -->
<TS version="2.1" language="en" sourcelanguage="en">
<context>
    <name>Finding</name>
    <message numerus="yes">
        <source>Expires in %n days</source>
        <translation>
            <numerusform>Expires in %n day</numerusform>
            <numerusform>Expires in %n days</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>GeneralSettings</name>
    <message numerus="yes">
        <source>%n terminal approvals</source>
        <translation>
            <numerusform>%n terminal approval</numerusform>
            <numerusform>%n terminal approvals</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>VaultsCard</name>
    <message numerus="yes">
        <source>One item in %n vaults: a change here changes it in all of them.</source>
        <translation>
            <numerusform>One item in %n vault: a change here changes it there.</numerusform>
            <numerusform>One item in %n vaults: a change here changes it in all of them.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tb::app::CloudAgentCard</name>
    <message numerus="yes">
        <source>%n requests are waiting</source>
        <translation>
            <numerusform>%n request is waiting</numerusform>
            <numerusform>%n requests are waiting</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tb::app::CloudAgentsSections</name>
    <message numerus="yes">
        <source>%n keys</source>
        <translation>
            <numerusform>%n key</numerusform>
            <numerusform>%n keys</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tb::app::BrowserViewModel</name>
    <message numerus="yes">
        <source>%n items</source>
        <translation>
            <numerusform>%n item</numerusform>
            <numerusform>%n items</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tb::app::BucketMenuModel</name>
    <message numerus="yes">
        <source>All %n files are intact.</source>
        <translation>
            <numerusform>The %n file is intact.</numerusform>
            <numerusform>All %n files are intact.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n files failed to verify.</source>
        <translation>
            <numerusform>%n file failed to verify.</numerusform>
            <numerusform>%n files failed to verify.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tb::app::FileTrashViewModel</name>
    <message numerus="yes">
        <source>Restored %n items</source>
        <translation>
            <numerusform>Restored %n item</numerusform>
            <numerusform>Restored %n items</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tb::app::FilesModel</name>
    <message numerus="yes">
        <source>Moved %n items to the trash</source>
        <translation>
            <numerusform>Moved %n item to the trash</numerusform>
            <numerusform>Moved %n items to the trash</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Encrypted %n item(s). The originals are still where they were.</source>
        <translation>
            <numerusform>Encrypted %n item. The original is still where it was.</numerusform>
            <numerusform>Encrypted %n items. The originals are still where they were.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tb::app::ItemDetailModel</name>
    <message numerus="yes">
        <source>%n earlier versions</source>
        <translation>
            <numerusform>%n earlier version</numerusform>
            <numerusform>%n earlier versions</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>core</name>
    <message>
        <source>sign in first</source>
        <translation>Sign in under Account first.</translation>
    </message>
</context>
<context>
    <name>tb::app::DataView</name>
    <message numerus="yes">
        <source>Import %n Items</source>
        <translation>
            <numerusform>Import %n Item</numerusform>
            <numerusform>Import %n Items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Export %n Items…</source>
        <translation>
            <numerusform>Export %n Item…</numerusform>
            <numerusform>Export %n Items…</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n have the same value as items you already had: see Duplicate Items in Password Health.</source>
        <translation>
            <numerusform>%n has the same value as an item you already had: see Duplicate Items in Password Health.</numerusform>
            <numerusform>%n have the same value as items you already had: see Duplicate Items in Password Health.</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items can't be written in this format and were left out.</source>
        <translation>
            <numerusform>%n item can't be written in this format and was left out.</numerusform>
            <numerusform>%n items can't be written in this format and were left out.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tb::app::BreachAlert</name>
    <message numerus="yes">
        <source>%n passwords were found in leaks</source>
        <translation>
            <numerusform>%n password was found in leaks</numerusform>
            <numerusform>%n passwords were found in leaks</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tb::app::PasswordHealthPage</name>
    <message numerus="yes">
        <source>Seen in %n leaks</source>
        <translation>
            <numerusform>Seen in %n leak</numerusform>
            <numerusform>Seen in %n leaks</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>Also used by %n other items</source>
        <translation>
            <numerusform>Also used by %n other item</numerusform>
            <numerusform>Also used by %n other items</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n items need attention</source>
        <translation>
            <numerusform>%n item needs attention</numerusform>
            <numerusform>%n items need attention</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n passwords checked on this device.</source>
        <translation>
            <numerusform>%n password checked on this device.</numerusform>
            <numerusform>%n passwords checked on this device.</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>tb::app::ShareLinkSheetModel</name>
    <message numerus="yes">
        <source>%n hours</source>
        <translation>
            <numerusform>%n hour</numerusform>
            <numerusform>%n hours</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n days</source>
        <translation>
            <numerusform>%n day</numerusform>
            <numerusform>%n days</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n times</source>
        <translation>
            <numerusform>%n time</numerusform>
            <numerusform>%n times</numerusform>
        </translation>
    </message>
</context>
</TS>
