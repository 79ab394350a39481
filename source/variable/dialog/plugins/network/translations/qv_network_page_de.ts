<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE" sourcelanguage="en_US">
<context>
    <name>QObject</name>
    <message>
        <source>Network</source>
        <translation>Netzwerk</translation>
    </message>
    <message>
        <source>Use Buffering</source>
        <translation>Pufferung verwenden</translation>
    </message>
    <message>
        <source>Single Writer</source>
        <translation>Einzelner Schreiber</translation>
    </message>
    <message>
        <source>Number of elements:</source>
        <translation>Anzahl der Elemente:</translation>
    </message>
    <message>
        <source>Number of elements (type: %1):</source>
        <translation>Anzahl der Elemente (Typ: %1):</translation>
    </message>
    <message>
        <source>Number of strings:</source>
        <translation>Anzahl der Zeichenketten:</translation>
    </message>
    <message>
        <source>Characters per string:</source>
        <translation>Zeichen pro Zeichenkette:</translation>
    </message>
    <message>
        <source>Number of waveforms:</source>
        <translation>Anzahl der Signalverläufe:</translation>
    </message>
    <message>
        <source>Points per waveform:</source>
        <translation>Punkte pro Signalverlauf:</translation>
    </message>
    <message>
        <source>Buffer size (bytes):</source>
        <translation>Puffergröße (Bytes):</translation>
    </message>
    <message>
        <source>A whole number from %1 to %2</source>
        <translation>Eine ganze Zahl von %1 bis %2</translation>
    </message>
    <message>
        <source>The buffering of this variable is locked: it cannot be changed here.</source>
        <translation>Die Pufferung dieser Variablen ist gesperrt: Sie kann hier nicht geändert werden.</translation>
    </message>
</context>
<context>
    <name>qv::variable::dialog::plugins::BufferingPane</name>
    <message>
        <source>Number of arrays:</source>
        <extracomment>The box above the element rows of an array pane. Listed under the pane&apos;s own context, not QObject&apos;s like the element rows, because the pane shows it.</extracomment>
        <translation>Anzahl der Arrays:</translation>
    </message>
</context>
</TS>
