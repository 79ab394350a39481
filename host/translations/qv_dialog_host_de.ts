<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>HelpBrowser</name>
    <message>
        <source>Help: %1</source>
        <translation>Hilfe: %1</translation>
    </message>
</context>
<context>
    <name>HostDialog</name>
    <message>
        <source>Variable Properties</source>
        <translation>Eigenschaften der Variablen</translation>
    </message>
    <message>
        <source>Variable</source>
        <translation>Variable</translation>
    </message>
    <message>
        <source>The data type could not be changed.</source>
        <translation>Der Datentyp konnte nicht geändert werden.</translation>
    </message>
    <message>
        <source>The settings could not be applied.</source>
        <translation>Die Einstellungen konnten nicht übernommen werden.</translation>
    </message>
    <message>
        <source>Help could not be shown.</source>
        <translation>Die Hilfe konnte nicht angezeigt werden.</translation>
    </message>
    <message>
        <source>No help is available for this page.</source>
        <translation>Für diese Seite gibt es keine Hilfe.</translation>
    </message>
</context>
<context>
    <name>VariablePage</name>
    <message>
        <source>Array</source>
        <translation>Array</translation>
    </message>
    <message>
        <source>Data type:</source>
        <translation>Datentyp:</translation>
    </message>
    <message>
        <source>Unknown type %1</source>
        <translation>Unbekannter Typ %1</translation>
    </message>
</context>
</TS>
