#!/usr/bin/env python3
"""One run of NvLMInstru.exe on sample events, shown and checked.

Needs a built tree (NV_BUILD_DIR, default ./build). Makes a fresh Wine prefix
of its own in <build>/demo, starts the local HTTPS test service on loopback,
trusts its test CA, installs the build in the installed layout, configures
the program (ServiceUrl, file log at Severity 1, AssumeConnected on,
InstruVersion 1), writes sample events with NvInstruCtl add-event, runs the
program once and prints what it did. Exits 0 only when the run did exactly
what it should; otherwise says what differed and exits 1.
"""
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request
from xml.sax.saxutils import unescape

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(os.environ.get('NV_BUILD_DIR') or os.path.join(ROOT, 'build'))
TREE = os.path.join(BUILD, 'demo')  # the demo's own "build tree" for the Wine helpers
PREFIX = os.path.join(TREE, 'wineprefix')
WINE_TOOLS = os.path.join(ROOT, 'tools', 'wine')
SERVICE = os.path.join(ROOT, 'tests', 'wsclient', 'service')
ENV = dict(os.environ, NV_BUILD_DIR=TREE, WINEDEBUG='-all')

PROGRAM_FOLDER = 'C:\\Program Files\\Norvane\\Instrumentation'
TOOL = PROGRAM_FOLDER + '\\NvInstruCtl.exe'
PROGRAM = PROGRAM_FOLDER + '\\NvLMInstru.exe'
PLATFORM = os.path.join(PREFIX, 'drive_c', 'Program Files', 'Common Files', 'Norvane', 'platform')
STARTUP_LIBRARY = 'C:\\Program Files\\Common Files\\Norvane\\platform\\NvStartup.dll'

GUID_A = '{139852FD-073E-49bb-AD50-8F4BD63DF491}'
GUID_B = '{5E2A7C11-9D4B-4F3A-8B6E-2C1D0F9A7B35}'
AFFID, BUILDNUM, WUIV = '1234-99', '567', '8.0'

# The sample events, and what the run must make of them.
SAMPLES = [
    (GUID_A, 'EVENT_SCAN_COMPLETED', ['files:dword=1532', 'threats:dword=0', 'engine=8.0.2']),
    (GUID_A, 'EVENT_SUPPORT_NOTE', ['note=disk <C:> & "D:" at 50% =full']),
    (GUID_A, 'EVENT_V3_LUMOINSTRU', ['LogAccept=1', 'LogDecline:dword=2']),
    (GUID_B, 'EVENT_UPDATE_INSTALLED', ['version=8.0.3', 'reboot:dword=0']),
    (GUID_B, 'EVENT_V4_DEREVUV_CALL_SENT', ['IsOOBETimeInvalid:dword=0', 'IsRegistrationCallSent:dword=1']),
]
EXPECTED_SENDS = {
    'EVENT_SCAN_COMPLETED': 'engine=8.0.2&files=1532&threats=0&',
    'EVENT_SUPPORT_NOTE': 'note=disk <C:> & "D:" at 50% =full&',
    'EVENT_UPDATE_INSTALLED': 'reboot=0&version=8.0.3&',
}
AFFID_BUILD_ID = '1234-567'  # affid's build part replaced by buildnum


def expected_queries(lcid):
    identity = '  /affid=1234-99 /lcid=%s /wuiv=8.0' % lcid
    return [
        '/context=10 /event=20' + identity,
        '/context=10 /event=21' + identity + ' /EULADeclineCount=2',
        '/context=10 /event=27' + identity,
    ]


def run(command, check=True, **kwargs):
    result = subprocess.run(command, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if check and result.returncode != 0:
        raise SystemExit('demo: %s failed (%d):\n%s%s' % (' '.join(command), result.returncode,
                                                         result.stdout.decode(errors='replace'),
                                                         result.stderr.decode(errors='replace')))
    return result


def wine(*args, check=True, cwd=None):
    return run([os.path.join(WINE_TOOLS, 'run.sh')] + list(args), check=check, cwd=cwd)


def tool(*args):
    return wine(TOOL, *args).stdout.decode('utf-8')


def reg_sz(key, name, value):
    wine('reg', 'add', 'HKLM\\' + key, '/v', name, '/t', 'REG_SZ', '/d', value, '/f', '/reg:64')


def stop_previous():
    if os.path.exists(os.path.join(PREFIX, 'system.reg')):
        run([os.path.join(WINE_TOOLS, 'prefix-down.sh')], check=False)
    run([os.path.join(SERVICE, 'service-down.sh')], check=False)
    shutil.rmtree(TREE, ignore_errors=True)


def service_ports():
    ports = {}
    with open(os.path.join(TREE, 'wsclient_service', 'ports')) as f:
        for line in f:
            name, _, port = line.strip().partition('=')
            ports[name] = int(port)
    return ports


def received_requests(control):
    base = 'http://127.0.0.1:%d' % control
    count = int(urllib.request.urlopen(base + '/count', timeout=10).read())
    requests = []
    for index in range(count):
        raw = urllib.request.urlopen(base + '/request?index=%d' % index, timeout=10).read().decode('utf-8')
        fields = {}
        for name in ('Event_Code', 'Affid', 'LCID', 'Params'):
            found = re.search(r'<%s>(.*?)</%s>' % (name, name), raw, re.S)
            fields[name] = unescape(found.group(1), {'&quot;': '"', '&apos;': "'"}) if found else None
        requests.append(fields)
    return requests


def recorded_launches(expected, wait_seconds=15):
    # The program does not wait for the container: give the starts a moment.
    path = os.path.join(PLATFORM, 'NvUICnt.launches.txt')
    deadline = time.time() + wait_seconds
    lines = []
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path, 'rb') as f:
                lines = [l for l in f.read().decode('utf-16-le').split('\r\n') if l]
            if len(lines) >= expected:
                break
        time.sleep(0.2)
    commands = []
    for line in lines:
        fields = dict(field.split('=', 1) for field in line.split('\t'))
        commands.append(fields['cmd'].replace('%0D', '\r').replace('%0A', '\n').replace('%25', '%'))
    return commands


def pending(status):
    return [(guid['guid'], event['event']) for guid in status['guids'] for event in guid['events']]


def section(title):
    print('\n== ' + title)


def main():
    started = time.time()
    stop_previous()
    os.makedirs(TREE)
    differences = []
    try:
        run([os.path.join(WINE_TOOLS, 'prefix-up.sh')])
        run([os.path.join(SERVICE, 'service-up.sh')])
        ports = service_ports()
        wine(os.path.join(BUILD, 'bin', 'nv_trust_root.exe'))
        run([os.path.join(WINE_TOOLS, 'install-layout.sh'), os.path.join(BUILD, 'bin')])

        reg_sz('SOFTWARE\\Norvane\\QSR\\AppInfo\\Substitute', 'affid', AFFID)
        reg_sz('SOFTWARE\\Norvane\\QSR\\AppInfo\\Substitute', 'buildnum', BUILDNUM)
        reg_sz('SOFTWARE\\Norvane\\QSR\\AppInfo\\Substitute\\QueryParams', 'wuiv', WUIV)
        reg_sz('SOFTWARE\\Norvane\\Allyworks\\AppInfo\\Substitute\\QueryParams', 'InstruVersion', '1')
        tool('service-url', 'https://localhost:%d/activationwizard/registration.asmx' % ports['trusted'])
        tool('logging', 'file')
        tool('log-config', 'NvLumoAct\\NvLMInstru', 'Severity=1')
        tool('connectivity', 'assume', 'on')
        for guid, event, values in SAMPLES:
            tool('add-event', guid, event, *values)

        section('Pending events before the run (NvInstruCtl status)')
        print(tool('status'), end='')
        before = json.loads(tool('status', '--json'))

        program = wine(PROGRAM, check=False, cwd=os.path.join(PREFIX, 'drive_c', 'windows', 'system32'))
        lcid = before['localeIdentifier']
        requests = received_requests(ports['control'])
        launches = recorded_launches(len(expected_queries(lcid)))
        after = json.loads(tool('status', '--json'))

        section('Requests the web service received')
        for request in requests:
            print('  %s  Affid=%s LCID=%s\n    Params=%s' % (request['Event_Code'], request['Affid'],
                                                          request['LCID'], request['Params']))
        section('Starts the UI container recorded (command lines)')
        for command in launches:
            print('  ' + command)
        section('Pending events after the run')
        left = pending(after)
        print('\n'.join('  %s\\%s' % item for item in left) if left else '  none')
        section("The program's log (NvInstruCtl show-log)")
        log = tool('show-log').splitlines()
        print(''.join('  ' + line + '\n' for line in log), end='')

        # What the run should have done.
        if program.returncode != 0:
            differences.append('NvLMInstru.exe exited with %d' % program.returncode)
        sent = sorted((r['Event_Code'], r['Affid'], r['LCID'], r['Params']) for r in requests)
        wanted = sorted((event, AFFID_BUILD_ID, lcid, params) for event, params in EXPECTED_SENDS.items())
        if sent != wanted:
            differences.append('requests %r, expected %r' % (sent, wanted))
        wanted_launches = [' "%s" /dummy %s' % (STARTUP_LIBRARY, query) for query in expected_queries(lcid)]
        if sorted(launches) != sorted(wanted_launches):
            differences.append('launches %r, expected %r' % (launches, wanted_launches))
        # status ran the program's readers twice before the run: none of
        # their records may be in the program's log.
        if not log or not log[0].endswith('OOBE v3 Instrumentation - START -------------------------------------'):
            differences.append("the program's log does not begin with the run's start record")
        if not log or not log[-1].endswith('OOBE v3 Instrumentation - End  -------------------------------------'):
            differences.append("the program's log does not end with the run's end record")
        if left:
            differences.append('still pending after the run: %r' % left)
        if after['guids']:
            differences.append('GUID keys left after the run: %r' % [guid['guid'] for guid in after['guids']])
        if sorted(pending(before)) != sorted((guid, event) for guid, event, _ in SAMPLES):
            differences.append('status before the run listed %r' % pending(before))
        planned = {e['event']: e for g in before['guids'] for e in g['events']}
        for event, params in EXPECTED_SENDS.items():
            if planned.get(event, {}).get('parameters') != params:
                differences.append('status planned %r for %s' % (planned.get(event), event))
        planned_queries = [q for g in before['guids'] for e in g['events'] for q in e.get('queryStrings', [])]
        if sorted(planned_queries) != sorted(expected_queries(lcid)):
            differences.append('status planned the launches %r' % planned_queries)
    finally:
        run([os.path.join(SERVICE, 'service-down.sh')], check=False)
        run([os.path.join(WINE_TOOLS, 'prefix-down.sh')], check=False)

    section('Result')
    if differences:
        print('  the run did NOT do what it should:')
        for difference in differences:
            print('  - ' + difference)
        return 1
    print('  NvLMInstru.exe reported the %d sample events (%d requests, %d starts of the UI container)'
          % (len(SAMPLES), len(EXPECTED_SENDS), len(expected_queries(lcid))))
    print('  and deleted them all; demo took %.0f s' % (time.time() - started))
    return 0


if __name__ == '__main__':
    sys.exit(main())
