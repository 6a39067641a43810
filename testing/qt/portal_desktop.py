'''A desktop portal whose Screenshot dialog answers as the test scripts it.

Screenshot(parent, options) makes the request object from the scripted
sender and the handle_token, notes what it was asked, and answers with
Response either at once (before its own reply) or when Answer() is called.
'''

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.Screenshot'
SYSTEM_BUS = False

SCRIPT_IFACE = 'io.tambrel.test.Portal'
REQUEST_IFACE = 'org.freedesktop.portal.Request'


def answer(mock):
    import dbus
    from dbusmock import mockobject
    path = mock.pending
    mock.pending = None
    if path is None:
        return
    results = {}
    if mock.script['uri']:
        results['uri'] = dbus.String(mock.script['uri'])
    mockobject.objects[path].EmitSignal(REQUEST_IFACE, 'Response', 'ua{sv}',
                                        [dbus.UInt32(mock.script['response']),
                                         dbus.Dictionary(results, signature='sv')])


def screenshot(mock, parent, options):
    import dbus
    from dbusmock import mockobject
    if mock.script['fail']:
        raise dbus.exceptions.DBusException('refused', name='org.freedesktop.portal.Error.Failed')
    token = str(options.get('handle_token', ''))
    path = MAIN_OBJ + '/request/' + mock.sender + '/' + token
    if path not in mockobject.objects:
        mock.AddObject(path, REQUEST_IFACE, {}, [])
    mock.seen = (str(parent), bool(options.get('interactive', False)),
                 bool(options.get('modal', False)), token)
    mock.pending = path
    if mock.script['early']:
        answer(mock)
    return dbus.ObjectPath(path)


def load(mock, _parameters):
    mock.script = {'response': 1, 'uri': '', 'early': False, 'fail': False}
    mock.sender = ''
    mock.pending = None
    mock.seen = ('', False, False, '')
    mock.answer_now = lambda: answer(mock)
    mock.take = lambda parent, options: screenshot(mock, parent, options)
    mock.AddMethods(MAIN_IFACE, [
        ('Screenshot', 'sa{sv}', 'o', 'ret = self.take(args[0], args[1])'),
    ])
    mock.AddMethods(SCRIPT_IFACE, [
        # response, uri ('' for none), answer before the reply, fail the call
        ('Script', 'usbb', '',
         'self.script = {"response": int(args[0]), "uri": str(args[1]), '
         '"early": bool(args[2]), "fail": bool(args[3])}; '
         'self.seen = ("", False, False, "")'),
        # the caller's unique name without ':' and with '_' for '.'
        ('SetSender', 's', '', 'self.sender = str(args[0])'),
        ('Answer', '', '', 'self.answer_now()'),
        ('Seen', '', 'sbbs', 'ret = self.seen'),
    ])
