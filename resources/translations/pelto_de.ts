<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>PeltoAPICodeStrings</name>
    <message>
        <source>An unknown error has occurred while %1. 
If you continue to see this message please contact Pelto support.</source>
        <translation>Beim %1 ist ein unbekannter Fehler aufgetreten. 
Wenn diese Meldung weiterhin erscheint, wenden Sie sich bitte an den Pelto-Support.</translation>
    </message>
    <message>
        <source>Pelto status unknown.</source>
        <translation>Pelto-Status unbekannt.</translation>
    </message>
    <message>
        <source>Pelto status is blob.</source>
        <translation>Pelto-Status ist Blob.</translation>
    </message>
    <message>
        <source>Pelto status OK.</source>
        <translation>Pelto-Status OK.</translation>
    </message>
    <message>
        <source>Unexpected Pelto database error.</source>
        <translation>Unerwarteter Pelto-Datenbankfehler.</translation>
    </message>
    <message>
        <source>%1 is not a valid peltoID.</source>
        <translation>%1 ist keine gültige Pelto-ID.</translation>
    </message>
    <message>
        <source>Your Pelto ID has been suspended. If you feel this is in error please contact us by email at </source>
        <translation>Ihre Pelto-ID wurde gesperrt. Wenn Sie dies für einen Irrtum halten, schreiben Sie uns bitte an </translation>
    </message>
    <message>
        <source>Your account is currently suspended. 
If you feel this is in error, please contact </source>
        <translation>Ihr Konto ist derzeit gesperrt. 
Wenn Sie dies für einen Irrtum halten, wenden Sie sich bitte an </translation>
    </message>
    <message>
        <source>Device not in the account</source>
        <translation>Das Gerät gehört nicht zum Konto</translation>
    </message>
    <message>
        <source>The username you selected is already in use.</source>
        <translation>Der gewählte Benutzername wird bereits verwendet.</translation>
    </message>
    <message>
        <source>App already exists</source>
        <translation>App existiert bereits</translation>
    </message>
    <message>
        <source>Device ID change detected.</source>
        <translation>Änderung der Geräte-ID erkannt.</translation>
    </message>
    <message>
        <source>Validation Error</source>
        <translation>Prüfungsfehler</translation>
    </message>
    <message>
        <source>Your current privacy settings do not allow you to message %1.</source>
        <translation>Ihre aktuellen Datenschutzeinstellungen erlauben keine Nachrichten an %1.</translation>
    </message>
    <message>
        <source>%1 is not currently accepting messages from you.</source>
        <translation>%1 nimmt derzeit keine Nachrichten von Ihnen an.</translation>
    </message>
    <message>
        <source>The username you entered does not currently have Sync mode enabled. 
Please enable it from the Account screen on an existing device.</source>
        <translation>Für den eingegebenen Benutzernamen ist der Sync-Modus derzeit nicht aktiviert. 
Bitte aktivieren Sie ihn auf einem vorhandenen Gerät unter „Konto“.</translation>
    </message>
    <message>
        <source>Either the username or password you entered was invalid.</source>
        <translation>Der Benutzername oder das Passwort ist ungültig.</translation>
    </message>
    <message>
        <source>A maximum amount of attempts has been reached while trying to Sync this Pelto ID within the last 24 hours.  Please try again after waiting 24 hours.  If you believe this is an error, please contact Pelto support.</source>
        <translation>Die Höchstzahl an Sync-Versuchen für diese Pelto-ID in den letzten 24 Stunden wurde erreicht.  Bitte versuchen Sie es in 24 Stunden erneut.  Wenn Sie dies für einen Fehler halten, wenden Sie sich bitte an den Pelto-Support.</translation>
    </message>
    <message>
        <source>You have previously logged in to Pelto using an Android device 
with the tag %1. 
Tap &quot;Continue&quot; to suspend your old app and continue or tap &quot;Cancel&quot;  
to go back and change the tag you have selected.</source>
        <translation>Sie haben sich zuvor mit einem Android-Gerät 
mit der Kennung %1 bei Pelto angemeldet. 
Tippen Sie auf „Weiter“, um Ihre alte App zu sperren und fortzufahren, oder auf „Abbrechen“,  
um zurückzugehen und die gewählte Kennung zu ändern.</translation>
    </message>
    <message>
        <source>Empty user list.</source>
        <translation>Leere Benutzerliste.</translation>
    </message>
    <message>
        <source>AES Decryption Error.</source>
        <translation>AES-Entschlüsselungsfehler.</translation>
    </message>
    <message>
        <source>SIEM Rate Limit.</source>
        <translation>SIEM-Ratenbegrenzung.</translation>
    </message>
    <message>
        <source>Device banned</source>
        <translation>Gerät gesperrt</translation>
    </message>
    <message>
        <source>Cache OK</source>
        <translation>Cache OK</translation>
    </message>
    <message>
        <source>Pelto has detected that your privacy list is out of date 
and is currently being updated. Please retry when the update has completed.</source>
        <translation>Pelto hat festgestellt, dass Ihre Datenschutzliste veraltet ist 
und gerade aktualisiert wird. Bitte versuchen Sie es nach Abschluss der Aktualisierung erneut.</translation>
    </message>
    <message>
        <source>You can&apos;t perform a search for your own username.</source>
        <translation>Sie können nicht nach Ihrem eigenen Benutzernamen suchen.</translation>
    </message>
    <message>
        <source>ECC max keys.</source>
        <translation>Höchstzahl an ECC-Schlüsseln.</translation>
    </message>
    <message>
        <source>%1 is currently not an active user.</source>
        <translation>%1 ist derzeit kein aktiver Benutzer.</translation>
    </message>
    <message>
        <source>Automatic verification of %1 key has failed. If this error persists, please contact </source>
        <translation>Die automatische Prüfung des Schlüssels von %1 ist fehlgeschlagen. Wenn der Fehler bestehen bleibt, wenden Sie sich bitte an </translation>
    </message>
    <message>
        <source>No verified apps found for %1</source>
        <translation>Keine geprüften Apps für %1 gefunden</translation>
    </message>
</context>
<context>
    <name>PeltoLocalizedStrings</name>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>ten</source>
        <translation>zehn</translation>
    </message>
    <message>
        <source>sixty</source>
        <translation>sechzig</translation>
    </message>
    <message>
        <source>one</source>
        <translation>eins</translation>
    </message>
    <message>
        <source>day</source>
        <translation>Tag</translation>
    </message>
    <message>
        <source>days</source>
        <translation>Tage</translation>
    </message>
    <message>
        <source>hour</source>
        <translation>Stunde</translation>
    </message>
    <message>
        <source>hours</source>
        <translation>Stunden</translation>
    </message>
    <message>
        <source>minute</source>
        <translation>Minute</translation>
    </message>
    <message>
        <source>minutes</source>
        <translation>Minuten</translation>
    </message>
    <message>
        <source>sec</source>
        <translation>Sek.</translation>
    </message>
    <message>
        <source>second</source>
        <translation>Sekunde</translation>
    </message>
    <message>
        <source>seconds</source>
        <translation>Sekunden</translation>
    </message>
    <message>
        <source>Yesterday</source>
        <translation>Gestern</translation>
    </message>
    <message>
        <source>Today</source>
        <translation>Heute</translation>
    </message>
    <message>
        <source>Click and hold attachment to view.</source>
        <translation>Anhang gedrückt halten, um ihn anzusehen.</translation>
    </message>
</context>
<context>
    <name>PeltoStatusStrings</name>
    <message>
        <source>Success!</source>
        <translation>Erfolgreich!</translation>
    </message>
    <message>
        <source>Internal error inside the libPeltoCore library. Please let me know. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An unknown error has occurred.</source>
        <translation>Ein unbekannter Fehler ist aufgetreten.</translation>
    </message>
    <message>
        <source>One of the fields that has been passed into the library did not pass validation EX: Has a letter when all numbers required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A registration context is already in progress. This should be handled as a singleton. The library can only handle one at a time.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A registration context command has been passed into the library without a registration context having been created</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A session was attempted to be created while another session is already in progress.  Like registration, a PeltoSession must be a singleton. A logout must happen on the previous session before starting a new one.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A session command has been passed into the library while there is no active session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login Error - Incorrect Password</source>
        <translation>Anmeldefehler – falsches Passwort</translation>
    </message>
    <message>
        <source>The session has been corrupted by a previous command. Please let me know. </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are attempting to call a function on a compose context, even though one does not exist. Make sure to read the documentation and balance your initCompose and endCompose calls</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The library could not find the recipient you are looking for</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are attempting to call a compose context function that is not available in the current compose type. Please check the documention of PeltoComposeCtx</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The Self Destruct time you attempted to set is invalid. Valid values are 1 Sec - 7 days (In seconds)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You have already added the maximum amount of attachments</source>
        <translation>Sie haben bereits die Höchstzahl an Anhängen hinzugefügt</translation>
    </message>
    <message>
        <source>You are attempting to delete an attachment that does not exist (check slot number)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are attempting to send a message that is empty. A message must have at least a body or attachment to be sent</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The key for this message is missing</source>
        <translation>Der Schlüssel für diese Nachricht fehlt</translation>
    </message>
    <message>
        <source>You are attempting to send a message with 0 recipients</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are attempting to add an attachment with a slot number that has already been used</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>There was an error decrypting the input to a function</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The decode context already exists (this error can be ignored since a duplicate is not created)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A decode context can&apos;t be found for the msgID provided</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are trying to perform an PeltoInbox function on a PeltoOutbox object</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The message has failed to unlock properly</source>
        <translation>Die Nachricht konnte nicht korrekt entsperrt werden</translation>
    </message>
    <message>
        <source>You can&apos;t perform the function you requested because the message in question has not been unlocked</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are trying to perform a TxtMessage/Attachment function on an audio message or visa versa</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The messsage you are attempting to open is corrupted</source>
        <translation>Die Nachricht, die Sie öffnen möchten, ist beschädigt</translation>
    </message>
    <message>
        <source>You are trying to perform a privacy management function without initializing the privacy manager</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are trying to access a contact query that does not exist</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No contact query is in progress even though you are trying to access one</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You are looking for an encode context that does not exist or has already been closed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A ECC Key downloaded had a bad signature</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error </source>
        <translation>Unbekannter Fehler </translation>
    </message>
</context>
<context>
    <name>ScrLogin</name>
    <message>
        <source>To protect and keep your conversations private, we do not store passwords in our system. We cannot reset or retrieve your password if forgotten.</source>
        <translation>Um Ihre Unterhaltungen privat zu halten, speichern wir keine Passwörter. Ein vergessenes Passwort können wir weder zurücksetzen noch wiederherstellen.</translation>
    </message>
</context>
</TS>
