import { render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { PROVIDERS } from '../providers';
import { installFakeShell, type FakeShell } from '../shell/fake';
import type { StoredConnection } from '../types';
import { ConnectScreen } from './ConnectScreen';
import { VALIDATION_TEXT } from './connect/forms';

const KEY = 'qd_cloud_connections';
const CONNECT_COMMANDS = ['connect_access_key_provider', 'connect_mega_provider', 'start_redirect_oauth_flow'];

/** The root's part: it holds the selected service and hands the screen its setter. */
function Host({ initial }: { initial: string }) {
  const [provider, setProvider] = useState(initial);
  return <ConnectScreen selectedProvider={provider} onSelectProvider={setProvider} />;
}

const reply = (email: string, secret = `sealed-credential:${btoa(`secret-of-${email}`)}`): StoredConnection => ({
  email,
  userId: `id-${email}`,
  used: 'N/A',
  available: 'N/A',
  total: 'N/A',
  usedPercent: 0,
  lastSync: '01:02:03 PM',
  accessToken: secret,
  refreshToken: null,
  expiresAt: null,
});

type User = ReturnType<typeof userEvent.setup>;
const row = (name: string) => document.querySelector<HTMLButtonElement>(`[data-provider="${name}"]`)!;
const pick = (user: User, name: string) => user.click(row(name));
const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const connectButton = () => screen.getByRole('button', { name: /^(Connect|Connecting\.\.\.)$/ });
const dots = () => PROVIDERS.filter((p) => row(p.name).querySelector('[data-testid="connected-dot"]')).map((p) => p.name);
const stored = () => (shell.store.file?.[KEY] ?? null) as Record<string, StoredConnection> | null;
const connectCalls = () => shell.calls.filter((c) => CONNECT_COMMANDS.includes(c.name));

/** Types (pastes, so JSON braces stay text) into a field; null clears it. */
async function fill(user: User, values: Record<string, string | null>) {
  for (const [label, value] of Object.entries(values)) {
    await user.clear(input(label));
    if (value) {
      await user.click(input(label));
      await user.paste(value);
    }
  }
}

/**
 * Lets every reply the fake shell has already scheduled arrive: the fake answers on a later task, so
 * one more task after it has run every callback that hangs on those replies.
 */
const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

/** Renders the screen and waits until its first read of the store is applied. */
async function show(initial = 'Google Drive') {
  const view = render(<Host initial={initial} />);
  await waitFor(() => expect(shell.callsOf('plugin:store|get')).not.toHaveLength(0));
  await flush();
  return view;
}

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});

describe('sidebar and pane', () => {
  it('lists the fourteen services, marks the stored ones and shows a stored one as its dashboard', async () => {
    shell.store.memory[KEY] = { Dropbox: reply('d@example.com'), FTP: reply('ftpuser@ftp') };
    const user = userEvent.setup();
    await show();
    expect(within(screen.getByRole('navigation')).getByText('Locations')).toBeTruthy();
    expect(PROVIDERS.map((p) => row(p.name).textContent)).toEqual(PROVIDERS.map((p) => p.name));
    expect(within(row('SFTP')).getByAltText('SFTP').getAttribute('src')).toBe('./ftp.svg');
    await waitFor(() => expect(dots()).toEqual(['Dropbox', 'FTP']));

    expect(screen.getByRole('heading', { name: /Connect to Google Drive/ })).toBeTruthy();
    expect(
      screen.getByText('Google Drive uses standard web authentication. Click the button below to authorize securely.'),
    ).toBeTruthy();

    await pick(user, 'Dropbox');
    expect(row('Dropbox').getAttribute('aria-current')).toBe('true');
    expect(screen.getByRole('heading', { name: /Dropbox Dashboard/ })).toBeTruthy();
    expect(screen.getByTestId('dash-row-EMAIL').textContent).toContain('d@example.com');
  });

  it('shows every service as not connected when the store cannot be read', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    shell.on('plugin:store|get', () => {
      throw new Error('store not found');
    });
    render(<Host initial="Dropbox" />);
    await waitFor(() => expect(error).toHaveBeenCalledWith('Failed to parse stored connections', expect.any(Error)));
    expect(dots()).toEqual([]);
    expect(screen.getByRole('button', { name: 'Connect...' })).toBeTruthy();
  });
});

describe('credentials form', () => {
  type Sent = { command: string; args: Record<string, string> } | 'invalid';
  const access = (provider: string, accessKeyId: string, secretKey: string, region: string): Sent => ({
    command: 'connect_access_key_provider',
    args: { provider, accessKeyId, secretKey, region },
  });
  const gcsKey = '{"type": "service_account", "private_key": "-----BEGIN PRIVATE KEY-----\\nX"}';
  const connectionString = 'DefaultEndpointsProtocol=https;AccountName=acct;AccountKey=a2V5;EndpointSuffix=core.windows.net';

  it.each<[string, string, Record<string, string | null>, Sent]>([
    ['blank key ID', 'Amazon S3', { 'Access Key ID': '   ', 'Secret Access Key': 'sk' }, 'invalid'],
    ['empty secret', 'Backblaze B2', { 'Access Key ID': 'AK' }, 'invalid'],
    ['empty app password', 'Nextcloud', { Username: 'alice', 'Server URL': 'https://cloud.example.com' }, 'invalid'],
    ['empty MEGA password', 'Mega', { 'Email Address': 'm@example.com' }, 'invalid'],
    ['empty FTP password', 'FTP', { Username: 'u', 'Host (IP or Domain)': 'host' }, 'invalid'],
    ['empty connection string', 'Azure Blob Storage', {}, 'invalid'],
    ['empty JSON key', 'Google Cloud Storage', {}, 'invalid'],
    ['S3 with the proposed region', 'Amazon S3', { 'Access Key ID': 'AK', 'Secret Access Key': 'sk' }, access('Amazon S3', 'AK', 'sk', 'us-east-1')],
    [
      'values as typed, untrimmed',
      'Nextcloud',
      { Username: ' alice ', 'App Password': ' pw ', 'Server URL': 'https://cloud.example.com/' },
      access('Nextcloud', ' alice ', ' pw ', 'https://cloud.example.com/'),
    ],
    [
      'Azure with a connection string and an empty key',
      'Azure Blob Storage',
      { 'Connection String (or Account Name)': connectionString },
      access('Azure Blob Storage', connectionString, '', ''),
    ],
    [
      'Azure with account name and key',
      'Azure Blob Storage',
      { 'Connection String (or Account Name)': 'acct', 'Account Key (Optional if using Connection String)': 'a2V5' },
      access('Azure Blob Storage', 'acct', 'a2V5', ''),
    ],
    ['GCS with the JSON alone', 'Google Cloud Storage', { 'Service Account JSON Key': gcsKey }, access('Google Cloud Storage', gcsKey, '', '')],
    [
      'FTP with host and port 2121',
      'FTP',
      { Username: 'u', Password: 'p', 'Host (IP or Domain)': 'host', Port: '2121' },
      access('FTP', 'u', 'p', 'host:2121'),
    ],
    [
      'FTP with the port cleared',
      'FTP',
      { Username: 'u', Password: 'p', 'Host (IP or Domain)': 'host', Port: null },
      access('FTP', 'u', 'p', 'host'),
    ],
    ['SFTP with its proposed port', 'SFTP', { Username: 'u', Password: 'p', 'Host (IP or Domain)': 'h' }, access('SFTP', 'u', 'p', 'h:22')],
    [
      'MEGA',
      'Mega',
      { 'Email Address': 'm@example.com', 'Password (Master Key)': 'pw' },
      { command: 'connect_mega_provider', args: { provider: 'Mega', email: 'm@example.com', password: 'pw' } },
    ],
  ])('%s', async (_name, provider, values, sent) => {
    for (const command of CONNECT_COMMANDS) shell.on(command, () => reply('x@example.com'));
    const user = userEvent.setup();
    await show(provider);
    await fill(user, values);
    await user.click(connectButton());
    if (sent === 'invalid') {
      // A call would have been handed to the shell within the click.
      expect(screen.getByRole('alert').textContent).toBe(VALIDATION_TEXT);
      expect(connectCalls()).toEqual([]);
    } else {
      await screen.findByRole('heading', { name: `${provider} Dashboard` });
      expect(connectCalls()).toEqual([{ name: sent.command, args: sent.args }]);
    }
  });

  it('proposes the port per service and the region only on the S3 family; secrets are hidden inputs', async () => {
    const user = userEvent.setup();
    await show('FTP');
    expect(input('Port').value).toBe('21');
    expect(input('Port').placeholder).toBe('21');
    expect(input('Host (IP or Domain)').value).toBe('');
    expect(input('Password').type).toBe('password');
    expect(input('Password').placeholder).toBe('\u2022'.repeat(16));
    await pick(user, 'SFTP');
    expect(input('Port').value).toBe('22');
    for (const name of ['Amazon S3', 'Backblaze B2', 'DigitalOcean Spaces']) {
      await pick(user, name);
      expect(input('Region / Endpoint').value).toBe('us-east-1');
      expect(input('Secret Access Key').type).toBe('password');
      expect(screen.queryByLabelText('Port')).toBeNull();
    }
    await pick(user, 'Nextcloud');
    expect(input('Server URL').value).toBe('');
    expect(input('Server URL').placeholder).toBe('e.g. https://cloud.example.com');
    expect(input('App Password').type).toBe('password');
    await pick(user, 'Mega');
    expect(input('Password (Master Key)').type).toBe('password');
    await pick(user, 'Azure Blob Storage');
    expect(input('Connection String (or Account Name)').type).toBe('password');
    expect(input('Account Key (Optional if using Connection String)').type).toBe('password');
    await pick(user, 'Google Cloud Storage');
    expect(input('Service Account JSON Key').tagName).toBe('TEXTAREA');
  });

  it('clears what was typed, secrets included, when the user switches service', async () => {
    const user = userEvent.setup();
    await show('Amazon S3');
    await fill(user, { 'Access Key ID': 'AKIDTYPED', 'Secret Access Key': 'typed-secret', 'Region / Endpoint': 'eu-west-1' });
    await pick(user, 'Backblaze B2');
    expect([input('Access Key ID').value, input('Secret Access Key').value, input('Region / Endpoint').value]).toEqual([
      '',
      '',
      'us-east-1',
    ]);
    await pick(user, 'FTP');
    expect([input('Username').value, input('Password').value, input('Host (IP or Domain)').value]).toEqual(['', '', '']);
    await pick(user, 'Amazon S3');
    expect(input('Secret Access Key').value).toBe('');
    expect(document.body.innerHTML).not.toContain('typed-secret');
  });

  it('disables Connect while a check runs and shows the back end error as it came, keeping the fields', async () => {
    let fail: ((e: Error) => void) | undefined;
    shell.on('connect_access_key_provider', () => new Promise((_, reject) => (fail = reject)));
    const user = userEvent.setup();
    await show('Nextcloud');
    await fill(user, { Username: 'alice', 'App Password': 'wrong', 'Server URL': 'http://127.0.0.1:1' });
    await user.click(connectButton());
    await waitFor(() => expect(fail).toBeDefined());
    expect(connectButton().textContent).toBe('Connecting...');
    expect(connectButton()).toHaveProperty('disabled', true);
    await user.click(connectButton());
    fail!(new Error('Nextcloud auth failed: HTTP 401 Unauthorized <script>'));
    expect((await screen.findByRole('alert')).textContent).toBe('Nextcloud auth failed: HTTP 401 Unauthorized <script>');
    expect(shell.callsOf('connect_access_key_provider')).toHaveLength(1);
    expect(connectButton()).toHaveProperty('disabled', false);
    expect(input('Username').value).toBe('alice');
  });

  it.each<[string, Record<string, string>]>([
    ['Nextcloud', { Username: 'alice', 'App Password': 'pw-typed-1', 'Server URL': 'http://127.0.0.1:1' }],
    ['Azure Blob Storage', { 'Connection String (or Account Name)': 'acct-typed-2', 'Account Key (Optional if using Connection String)': 'key-typed-3' }],
    ['Google Cloud Storage', { 'Service Account JSON Key': '{"private_key": "pk-typed-4"}' }],
  ])('after a failed connect to %s, no secret typed is in the page markup, yet the fields keep it', async (provider, values) => {
    shell.on('connect_access_key_provider', () => {
      throw new Error('auth failed');
    });
    const user = userEvent.setup();
    await show(provider);
    await fill(user, values);
    await user.click(connectButton());
    expect((await screen.findByRole('alert')).textContent).toBe('auth failed');
    const secrets = Object.entries(values).filter(([label]) => label !== 'Username' && label !== 'Server URL');
    for (const [label, secret] of secrets) {
      expect(input(label).value).toBe(secret);
      expect(input(label).getAttribute('value') ?? '').not.toContain(secret);
      expect(document.body.innerHTML).not.toContain(secret.slice(-7));
    }
    // The fields still send what they hold, and a switch of service empties them.
    await user.click(connectButton());
    await waitFor(() => expect(shell.callsOf('connect_access_key_provider')).toHaveLength(2));
    await pick(user, 'Amazon S3');
    await pick(user, provider);
    for (const [label] of secrets) expect(input(label).value).toBe('');
  });
});

describe('storing and disconnecting', () => {
  it('stores the record under its service, shows the dashboard without secrets, and clears the form', async () => {
    const secret = 'sealed-credential:U0VDUkVULUtFWQ==';
    shell.store.memory[KEY] = { Box: reply('b@example.com') };
    shell.on('connect_access_key_provider', () => ({ ...reply('AKIDEX...@amazons3', secret), user_id: 'ignored' }));
    const user = userEvent.setup();
    await show('Amazon S3');
    await fill(user, { 'Access Key ID': 'AKIDEXAMPLE', 'Secret Access Key': 'typed-secret' });
    await user.click(connectButton());
    await screen.findByRole('heading', { name: 'Amazon S3 Dashboard' });
    expect(stored()).toEqual({ Box: reply('b@example.com'), 'Amazon S3': reply('AKIDEX...@amazons3', secret) });
    expect(dots()).toEqual(['Box', 'Amazon S3']);
    expect(document.body.innerHTML).not.toContain('U0VDUkVULUtFWQ');
    expect(document.body.innerHTML).not.toContain('typed-secret');

    await user.click(screen.getByRole('button', { name: 'Disconnect' }));
    await screen.findByRole('heading', { name: /Connect to Amazon S3/ });
    expect([input('Access Key ID').value, input('Secret Access Key').value, input('Region / Endpoint').value]).toEqual([
      '',
      '',
      'us-east-1',
    ]);
  });

  it('disconnect removes only the selected member and keeps what others stored meanwhile', async () => {
    shell.store.memory[KEY] = { Box: reply('b@example.com'), Dropbox: reply('d@example.com') };
    const user = userEvent.setup();
    await show('Box');
    await screen.findByRole('heading', { name: 'Box Dashboard' });
    // The file browser renews another service's token after the screen has read the store.
    (shell.store.memory[KEY] as Record<string, StoredConnection>).OneDrive = reply('o@example.com');

    await user.click(screen.getByRole('button', { name: 'Disconnect' }));
    await screen.findByRole('button', { name: 'Connect...' });
    expect(stored()).toEqual({ Dropbox: reply('d@example.com'), OneDrive: reply('o@example.com') });
    expect(dots()).toEqual(['OneDrive', 'Dropbox']);
    expect(shell.calls.filter((c) => !c.name.startsWith('plugin:store|'))).toEqual([]);
  });

  it('a late sign-in reply after another service was connected leaves both records', async () => {
    let answer: ((r: StoredConnection) => void) | undefined;
    shell.on('start_redirect_oauth_flow', () => new Promise((resolve) => (answer = resolve)));
    shell.on('connect_access_key_provider', () => reply('ftpuser@ftp'));
    const user = userEvent.setup();
    await show('Google Drive');
    await user.click(screen.getByRole('button', { name: 'Connect...' }));
    expect(screen.getByText('Browser opened for authorization.')).toBeTruthy();
    expect(screen.getByText('Waiting for you to authorize in your browser...')).toBeTruthy();
    await waitFor(() => expect(answer).toBeDefined());
    expect(shell.callsOf('start_redirect_oauth_flow')).toEqual([{ provider: 'Google Drive' }]);

    await pick(user, 'FTP');
    await fill(user, { Username: 'ftpuser', Password: 'pw', 'Host (IP or Domain)': '127.0.0.1' });
    await user.click(connectButton());
    await screen.findByRole('heading', { name: 'FTP Dashboard' });

    answer!({ ...reply('g@example.com'), refreshToken: 'sealed-credential:UkVG', expiresAt: 1700000000 });
    await waitFor(() => expect(dots()).toEqual(['Google Drive', 'FTP']));
    expect(stored()).toEqual({
      FTP: reply('ftpuser@ftp'),
      'Google Drive': { ...reply('g@example.com'), refreshToken: 'sealed-credential:UkVG', expiresAt: 1700000000 },
    });
    expect(screen.getByRole('heading', { name: 'FTP Dashboard' })).toBeTruthy();
    await pick(user, 'Google Drive');
    expect(screen.getByRole('heading', { name: 'Google Drive Dashboard' })).toBeTruthy();
  });

  it('shows a failure only while its service is selected; a missing client ID names the variable', async () => {
    const pending: ((e: Error) => void)[] = [];
    shell.on('start_redirect_oauth_flow', () => new Promise((_, reject) => pending.push(reject)));
    const user = userEvent.setup();
    await show('OneDrive');
    await user.click(screen.getByRole('button', { name: 'Connect...' }));
    await waitFor(() => expect(pending).toHaveLength(1));
    pending[0](new Error('MISSING_CLIENT_ID:VITE_ONEDRIVE_CLIENT_ID'));
    expect((await screen.findByRole('alert')).textContent).toBe(
      'Configuration required: Please add VITE_ONEDRIVE_CLIENT_ID to your .env file to enable live authentication.',
    );
    expect(screen.getByText('Connection failed')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Try Again' }));
    await user.click(screen.getByRole('button', { name: 'Connect...' }));
    await waitFor(() => expect(pending).toHaveLength(2));

    await pick(user, 'Dropbox');
    pending[1](new Error('Authorization timed out'));
    await flush();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(screen.getByRole('button', { name: 'Connect...' })).toBeTruthy();
    expect(stored()).toBeNull();
  });

  it('a failed save shows the store text and keeps the form; a failed Disconnect keeps the dashboard with it', async () => {
    shell.store.memory[KEY] = { Box: reply('b@example.com') };
    shell.store.failSave = 'Failed to write connections.bin: No space left on device';
    shell.on('connect_access_key_provider', () => reply('u@sftp'));
    const user = userEvent.setup();
    await show('SFTP');
    await fill(user, { Username: 'u', Password: 'p', 'Host (IP or Domain)': 'h' });
    await user.click(connectButton());
    expect((await screen.findByRole('alert')).textContent).toBe(shell.store.failSave);
    expect(dots()).toEqual(['Box']);
    expect(input('Username').value).toBe('u');

    await pick(user, 'Box');
    await user.click(screen.getByRole('button', { name: 'Disconnect' }));
    expect((await screen.findByRole('alert')).textContent).toBe(shell.store.failSave);
    expect(screen.getByRole('heading', { name: 'Box Dashboard' })).toBeTruthy();
    expect(dots()).toEqual(['Box']);
  });
});
