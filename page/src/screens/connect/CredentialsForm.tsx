// The credentials form of the key- and password-based services, in the layout of the selected one.
import { useId, useLayoutEffect, useRef } from 'react';
import { formLayout, PASSWORD_PLACEHOLDER, type CredentialFields } from './forms';
import type { ConnectStatus } from './status';

export interface CredentialsFormProps {
  provider: string;
  fields: CredentialFields;
  onFieldsChange: (change: Partial<CredentialFields>) => void;
  status: ConnectStatus;
  errorText: string;
  onConnect: () => void;
}

export function CredentialsForm({ provider, fields, onFieldsChange, status, errorText, onConnect }: CredentialsFormProps) {
  const id = useId();
  const jsonKey = useTypedValue<HTMLTextAreaElement>(fields.first);
  const form = formLayout(provider);
  if (!form) return null;
  const fetching = status === 'fetching';
  const fieldId = (name: keyof CredentialFields) => `${id}-${name}`;
  const input = (name: keyof CredentialFields) => ({
    id: fieldId(name),
    value: fields[name],
    onChange: (value: string) => onFieldsChange({ [name]: value }),
  });

  return (
    <form
      className="cred-form"
      onSubmit={(e) => {
        e.preventDefault();
        if (!fetching) onConnect();
      }}
    >
      {status === 'error' && (
        <p className="cred-error" role="alert">
          {errorText}
        </p>
      )}

      {form.first.multiline ? (
        <div className="cred-field">
          <label htmlFor={fieldId('first')} className="cred-label">
            {form.first.label}
          </label>
          <textarea
            ref={jsonKey}
            id={fieldId('first')}
            className="mac-input cred-textarea"
            placeholder={form.first.placeholder}
            spellCheck={false}
            onChange={(e) => onFieldsChange({ first: e.target.value })}
          />
        </div>
      ) : (
        <Field {...input('first')} label={form.first.label} placeholder={form.first.placeholder} secret={form.first.secret} />
      )}

      {form.second && <Field {...input('second')} label={form.second.label} placeholder={PASSWORD_PLACEHOLDER} secret />}

      {form.third && (
        <div className="cred-row">
          <Field
            {...input('third')}
            label={form.third.label}
            placeholder={form.third.placeholder}
            className={form.portPlaceholder ? 'cred-host' : 'cred-wide'}
          />
          {form.portPlaceholder && (
            <Field {...input('port')} label="Port" placeholder={form.portPlaceholder} className="cred-port" />
          )}
        </div>
      )}

      <div>
        <button type="submit" className="mac-button-primary cred-connect" disabled={fetching}>
          {fetching ? (
            <span className="cred-connecting">
              <span className="cred-spinner animate-spin" aria-hidden="true" />
              Connecting...
            </span>
          ) : (
            'Connect'
          )}
        </button>
      </div>

      <p className="cred-note">
        <span className="cred-note-lead">Note:</span> {form.note}
      </p>
    </form>
  );
}

interface FieldProps {
  id: string;
  label: string;
  placeholder?: string;
  value: string;
  onChange: (value: string) => void;
  /** A secret is typed into a password input, so it never shows on screen. */
  secret?: boolean;
  className?: string;
}

/**
 * The field's text kept only in the element's live value, never in the page markup: React writes a
 * controlled input's text into its value attribute (and a textarea's into its content), where it
 * would outlive the connect attempt. What is typed reaches the form's state through onChange; a
 * change of the state (a reset) is written to the live value.
 */
function useTypedValue<E extends HTMLInputElement | HTMLTextAreaElement>(value: string) {
  const element = useRef<E>(null);
  useLayoutEffect(() => {
    if (element.current && element.current.value !== value) element.current.value = value;
  }, [value]);
  return element;
}

function Field({ id, label, placeholder, value, onChange, secret, className }: FieldProps) {
  const typed = useTypedValue<HTMLInputElement>(value);
  return (
    <div className={`cred-field${className ? ` ${className}` : ''}`}>
      <label htmlFor={id} className="cred-label">
        {label}
      </label>
      <input
        // A secret field is a fresh element, never one that held a controlled value.
        key={secret ? 'secret' : 'plain'}
        id={id}
        type={secret ? 'password' : 'text'}
        className="mac-input"
        placeholder={placeholder}
        {...(secret ? { ref: typed } : { value })}
        autoComplete="off"
        spellCheck={false}
        onChange={(e) => onChange(e.target.value)}
      />
    </div>
  );
}
