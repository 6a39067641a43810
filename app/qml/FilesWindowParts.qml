import QtQuick

// Stand-in for the bucket sheets: the new-bucket sheet and the
// shared-with-me inbox, while their flags are set.
Item {
    objectName: "filesWindowParts"
    property bool newBucket
    property bool sharedWithMe
    // A bucket was made (its id); the account pane is asked for.
    signal created(string bucketID)
    signal openAccount()
}
