<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>TestPlugin</name>
    <message>
        <source>greeting</source>
        <translation>Hello from the plugin</translation>
    </message>
</context>
</TS>
