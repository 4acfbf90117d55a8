// Installs the demo program and records its version beside it.
function Component()
{
}

Component.prototype.createOperations = function()
{
    component.createOperations();
    component.addOperation("Mkdir", "@TargetDir@/etc");
    component.addOperation("AppendFile", "@TargetDir@/etc/orlo-demo.conf",
                           "version=@ProductVersion@\n");
}
