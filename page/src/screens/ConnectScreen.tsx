// The connect screen: the services at the left; at the right, for the selected one, its account
// dashboard when the store holds its record, else the way to connect it (browser sign-in or a
// credentials form). The screen keeps no connection of its own: every connect and disconnect changes
// one member of the stored map, and the map as saved becomes the screen's copy.
import { memo, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { PROVIDERS } from '../providers';
import { changeConnections, loadConnections } from '../store/connections';
import type { ConnectionMap, StoredConnection } from '../types';
import { AccountDashboard } from './connect/AccountDashboard';
import { connectWithCredentials, startRedirectOAuthFlow } from './connect/commands';
import { CredentialsForm } from './connect/CredentialsForm';
import { credentialsErrorText, failureText, signInErrorText } from './connect/errors';
import { connectRequest, initialFields, isSignInProvider, type CredentialFields } from './connect/forms';
import { OAuthConnectPanel } from './connect/OAuthConnectPanel';
import { ProviderSidebar } from './connect/ProviderSidebar';
import { storedRecord } from './connect/record';
import type { ConnectStatus } from './connect/status';
import '../styles/connect.css';

export interface ConnectScreenProps {
  selectedProvider: string;
  onSelectProvider: (name: string) => void;
}

const recordOf = (map: ConnectionMap, provider: string): StoredConnection | null => {
  const record = map[provider];
  return record !== null && typeof record === 'object' ? record : null;
};

// Memoised: the root re-renders on every merge of a running scan, while this screen is hidden.
export const ConnectScreen = memo(function ConnectScreen({ selectedProvider, onSelectProvider }: ConnectScreenProps) {
  const [status, setStatus] = useState<ConnectStatus>('idle');
  const [errorText, setErrorText] = useState('');
  const [connections, setConnections] = useState<ConnectionMap>({});
  const [fields, setFields] = useState<CredentialFields>(() => initialFields(selectedProvider));

  // A new service starts afresh: no status, and none of what was typed for the previous one.
  const [shownProvider, setShownProvider] = useState(selectedProvider);
  if (shownProvider !== selectedProvider) {
    setShownProvider(selectedProvider);
    setStatus('idle');
    setErrorText('');
    setFields(initialFields(selectedProvider));
  }

  // A reply can come long after its request (a browser sign-in waits for the user): it is stored
  // under the service it was asked for, and shown only if that service is still the selected one.
  const selected = useRef(selectedProvider);
  useLayoutEffect(() => {
    selected.current = selectedProvider;
  }, [selectedProvider]);
  const whileSelected = (provider: string, show: () => void) => {
    if (selected.current === provider) show();
  };
  const fail = (provider: string, text: string) =>
    whileSelected(provider, () => {
      setErrorText(text);
      setStatus('error');
    });

  useEffect(() => {
    let live = true;
    loadConnections().then(
      (map) => {
        if (live && map) setConnections(map);
      },
      (e) => console.error('Failed to parse stored connections', e),
    );
    return () => {
      live = false;
    };
  }, []);

  const store = async (provider: string, reply: StoredConnection) => {
    const record = storedRecord(reply);
    const saved = await changeConnections((current) => ({ ...(current ?? {}), [provider]: record }));
    if (saved) setConnections(saved);
  };

  const signIn = async () => {
    const provider = selectedProvider;
    setErrorText('');
    setStatus('waiting');
    try {
      await store(provider, await startRedirectOAuthFlow(provider));
      whileSelected(provider, () => setStatus('success'));
    } catch (e) {
      fail(provider, signInErrorText(e));
    }
  };

  const connect = async () => {
    if (status === 'fetching') return;
    const provider = selectedProvider;
    const request = connectRequest(provider, fields);
    if ('invalid' in request) {
      setErrorText(request.invalid);
      setStatus('error');
      return;
    }
    setErrorText('');
    setStatus('fetching');
    try {
      await store(provider, await connectWithCredentials(request));
      whileSelected(provider, () => {
        setStatus('success');
        setFields(initialFields(provider));
      });
    } catch (e) {
      fail(provider, credentialsErrorText(e));
    }
  };

  const disconnect = async () => {
    const provider = selectedProvider;
    try {
      const saved = await changeConnections((current) => {
        const next = { ...(current ?? {}) };
        delete next[provider];
        return next;
      });
      if (saved) setConnections(saved);
      whileSelected(provider, () => {
        setStatus('idle');
        setErrorText('');
        setFields(initialFields(provider));
      });
    } catch (e) {
      fail(provider, failureText(e, 'Disconnect failed'));
    }
  };

  const entry = PROVIDERS.find((p) => p.name === selectedProvider);
  const logo = entry?.logo ?? '';
  const record = recordOf(connections, selectedProvider);

  return (
    <div className="connect-screen" data-testid="connect-screen">
      <ProviderSidebar
        providers={PROVIDERS}
        selected={selectedProvider}
        isConnected={(name) => recordOf(connections, name) !== null}
        onSelect={onSelectProvider}
      />
      <div className="connect-pane">
        {record ? (
          <AccountDashboard
            provider={selectedProvider}
            logo={logo}
            record={record}
            onDisconnect={() => void disconnect()}
            error={status === 'error' ? errorText : ''}
          />
        ) : (
          <div className="connect-panel">
            <h2 className="connect-heading">
              <img src={logo} alt="" className="connect-heading-logo" />
              Connect to {selectedProvider}
            </h2>
            {isSignInProvider(selectedProvider) ? (
              <OAuthConnectPanel
                provider={selectedProvider}
                status={status}
                errorText={errorText}
                onConnect={() => void signIn()}
                onTryAgain={() => setStatus('idle')}
              />
            ) : (
              <CredentialsForm
                provider={selectedProvider}
                fields={fields}
                onFieldsChange={(change) => setFields((current) => ({ ...current, ...change }))}
                status={status}
                errorText={errorText}
                onConnect={() => void connect()}
              />
            )}
          </div>
        )}
      </div>
    </div>
  );
});
