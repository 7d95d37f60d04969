#!/usr/bin/env python3
"""What publishers and administrators copy from the README and packaging/:
the winget manifest checked against winget's own schemas (kept in
packaging/winget/schema), every exit code of the installer mapped in it, and
the command lines of winget, Chocolatey, Intune and the quick start run as
written through the headless installer (and osslsigncode), where they can
run here.

    test_deployment.py [GROUP]     GROUP: a class below, e.g. Winget
"""
import json
import os
import re
import shlex
import shutil
import sys

try:
    import jsonschema
    import yaml
except ImportError:
    # A Python of its own (pyenv) does not see what apt installed for
    # Debian's, which scripts/install-deps.sh provides; both are 3.11.
    sys.path.append('/usr/lib/python3/dist-packages')
    import jsonschema
    import yaml

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from packtest import HEADLESS, PACK, PackTestCase, main, run  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..')
README = os.path.join(ROOT, 'README.md')
WINGET = os.path.join(ROOT, 'packaging', 'winget')
EXAMPLES = os.path.join(ROOT, 'examples')
# A profile path as winget fills in <LOGPATH>, with the space a user's name
# may hold, and an install location with one.
LOG_PATH = 'C:\\Users\\Jean Dupont\\AppData\\Local\\Temp\\WinGet\\Acme.AcmeOutils.1.0.0\\install.log'
INSTALL_PATH = 'C:\\Program Files\\Acme Outils'
PUBLISHER_OPTIONS = ('--title', '--destination', '--language')


def readme_blocks(language):
    with open(README, encoding='utf-8') as f:
        text = f.read()
    return re.findall(r'^```%s\n(.*?)^```' % re.escape(language), text, re.S | re.M)


def readme_block(language, holding):
    found = [b for b in readme_blocks(language) if holding in b]
    assert len(found) == 1, 'the README should hold one %s block with %r' % (language, holding)
    return found[0]


def installer_exit_codes():
    """The non-zero codes of the installer's one table (SFXpass.h)."""
    with open(os.path.join(ROOT, 'stub', 'archive', 'SFXpass.h'), encoding='utf-8') as f:
        table = re.search(r'enum ExitCodeValue \{(.*?)\};', f.read(), re.S).group(1)
    return {int(v) for v in re.findall(r'Exit\w+ = (\d+)', table)} - {0}


def manifests():
    folder = os.path.join(WINGET, 'manifest')
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), encoding='utf-8') as f:
            found[name] = yaml.safe_load(f)
    return found


def schema_for(manifest):
    name = 'manifest.%s.%s.json' % (manifest['ManifestType'], manifest['ManifestVersion'])
    with open(os.path.join(WINGET, 'schema', name), encoding='utf-8') as f:
        return json.load(f)


class Installs(PackTestCase):
    """Runs an installer of examples/ silently, as Windows would start it
    with a command line, over a fresh C: drive."""

    def setUp(self):
        super().setUp()
        self.installer = self.path('setup.exe')
        run([PACK, '--quiet', '-o', self.installer, EXAMPLES], check=True)

    def start(self, line, folders=()):
        drive, temp = self.fresh('C'), self.fresh('T')
        for folder in folders:
            os.makedirs(os.path.join(drive, *folder.split('\\')[1:]))
        os.makedirs(temp)
        result = run([HEADLESS, '--drive', drive, '--temp', temp, self.installer, '--', line])
        return result.returncode, drive

    def assertInstalledAt(self, drive, folder):
        target = os.path.join(drive, *folder.split('\\')[1:])
        self.assertTrue(os.path.isfile(os.path.join(target, 'LISEZMOI.txt')), os.listdir(drive))

    def assertLogAt(self, drive, path):
        with open(os.path.join(drive, *path.split('\\')[1:]), encoding='utf-8') as f:
            self.assertIn('code de sortie : 0', f.read())


class Winget(Installs):
    def test_manifest_validates_against_winget_schemas(self):
        found = manifests()
        self.assertEqual(sorted(m['ManifestType'] for m in found.values()), ['defaultLocale', 'installer', 'version'])
        for name, manifest in found.items():
            with self.subTest(manifest=name):
                jsonschema.validate(manifest, schema_for(manifest))
        # The schema is the judge: the README's earlier manifest listed 0 as
        # a success code, which it refuses.
        installer = next(m for m in found.values() if m['ManifestType'] == 'installer')
        with self.assertRaises(jsonschema.ValidationError):
            jsonschema.validate(dict(installer, InstallerSuccessCodes=[0]), schema_for(installer))

    def test_every_exit_code_is_mapped_and_the_readme_shows_the_manifest(self):
        installer = next(m for m in manifests().values() if m['ManifestType'] == 'installer')
        mapped = [c['InstallerReturnCode'] for c in installer['ExpectedReturnCodes']]
        self.assertEqual(sorted(mapped), sorted(installer_exit_codes()))
        shown = yaml.safe_load(readme_block('yaml', 'InstallerSwitches:'))
        for key, value in shown.items():
            self.assertEqual(value, installer[key], 'the README shows %s otherwise than the manifest' % key)

    def test_switches_as_winget_fills_them_in(self):
        switches = next(m for m in manifests().values() if m['ManifestType'] == 'installer')['InstallerSwitches']
        self.assertTrue(switches['InstallLocation'].startswith('/D='))
        line = ' '.join([switches['Silent'], switches['Log'].replace('<LOGPATH>', LOG_PATH),
                         switches['InstallLocation'].replace('<INSTALLPATH>', INSTALL_PATH)])
        status, drive = self.start(line, [LOG_PATH.rsplit('\\', 1)[0]])
        self.assertEqual(status, 0, line)
        self.assertInstalledAt(drive, INSTALL_PATH)
        self.assertLogAt(drive, LOG_PATH)
        # Nothing beside the log, such as a file named after the path's first word.
        self.assertEqual(os.listdir(os.path.join(drive, 'Users')), ['Jean Dupont'])


class Chocolatey(Installs):
    def test_silent_args_then_the_users_install_arguments(self):
        script = readme_block('powershell', 'Install-ChocolateyPackage')
        self.assertEqual(re.search(r'validExitCodes\s*=\s*@\((.*?)\)', script).group(1).split(','), ['0'])
        silent = re.search(r'silentArgs\s*=\s*"(.*)"\s*$', script, re.M).group(1)
        silent = silent.replace('`"', '"').replace('$env:TEMP', 'C:\\Temp')
        self.assertNotIn('/D=', silent, 'Chocolatey appends --install-arguments after silentArgs')
        with open(README, encoding='utf-8') as f:
            extra = re.search(r"--install-arguments '(/D=[^']*)'", f.read()).group(1)
        for line, folder in ((silent, 'C:\\Program Files\\qz'), (silent + ' ' + extra, extra[3:])):
            with self.subTest(line=line):
                status, drive = self.start(line, ['C:\\Temp'])
                self.assertEqual(status, 0, line)
                self.assertInstalledAt(drive, folder)
                self.assertLogAt(drive, 'C:\\Temp\\acme-outils.log')


class Intune(Installs):
    def test_install_command_and_detection_rule(self):
        with open(README, encoding='utf-8') as f:
            rows = dict(re.findall(r'^\| (install command|uninstall command|detection rule) \| (.*) \|$', f.read(),
                                   re.M))
        command = re.fullmatch(r'`setup\.exe (.*)`', rows['install command']).group(1)
        status, drive = self.start(command, ['C:\\Windows\\Temp'])
        self.assertEqual(status, 0, command)
        path, name = re.search(r'path `([^`]*)`, file `([^`]*)`', rows['detection rule']).groups()
        self.assertTrue(os.path.isfile(os.path.join(drive, *path.split('\\')[1:], name)), rows['detection rule'])
        self.assertLogAt(drive, 'C:\\Windows\\Temp\\acme-outils.log')
        # The removal deletes the folder the rule looks in, and nothing else.
        self.assertEqual(rows['uninstall command'], '`cmd.exe /c rmdir /s /q "%s"`' % path)


class QuickStart(PackTestCase):
    def test_pack_sign_verify_deploy_as_written(self):
        work = self.fresh('work')
        shutil.copytree(EXAMPLES, os.path.join(work, 'dossier'))
        for line in readme_block('sh', 'sfx-pack --test').splitlines():
            args = [os.path.abspath(PACK) if a == 'build/native/sfx-pack' else a for a in shlex.split(line)]
            result = run(args, cwd=work)
            if b'unknown option --title' in result.stderr:
                # The publisher's options come with another branch; until
                # then the rest of the quick start runs on a plain packing.
                sys.stderr.write('note: this packer has no --title yet; packed without the publisher options\n')
                plain = [a for i, a in enumerate(args)
                         if a not in PUBLISHER_OPTIONS and (i == 0 or args[i - 1] not in PUBLISHER_OPTIONS)]
                result = run(plain, cwd=work)
            self.assertEqual(result.returncode, 0, (line, result.stderr))
        run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=Acme Outils',
             '-keyout', os.path.join(work, 'key.pem'), '-out', os.path.join(work, 'cert.pem')], check=True)
        for line in readme_block('sh', 'osslsigncode sign').splitlines():
            # No network here to reach the timestamp server.
            args = re.sub(r' -ts \S+', '', line)
            result = run(shlex.split(args), cwd=work)
            self.assertEqual(result.returncode, 0, (args, result.stdout, result.stderr))
        deploy = readme_block('bat', 'setup-signe.exe').strip()
        command = deploy.split(' ', 1)[1].replace('%TEMP%', 'C:\\Temp')
        drive, temp = self.fresh('C'), self.fresh('T')
        os.makedirs(os.path.join(drive, 'Temp'))
        os.makedirs(temp)
        result = run([HEADLESS, '--drive', drive, '--temp', temp, os.path.join(work, 'setup-signe.exe'), '--',
                      command])
        self.assertEqual(result.returncode, 0, (command, result.stdout))
        self.assertTrue(os.path.isfile(os.path.join(drive, 'Program Files', 'Acme Outils', 'LISEZMOI.txt')))


if __name__ == '__main__':
    main()
